/*
 * Tests the menu commands built from the app model, a theme menu state and a set of optional
 * actions. A navigable fake web view records zoom, back and reload calls. The fixture's capture
 * actions follow a blocking reason that tests can clear. Each item lookup rebuilds the sections,
 * so an item reflects the state at the moment it is asked for.
 */
#include "app/model/menu/menu_commands.h"

#include <gtest/gtest.h>

#include "app/model/app/app_model_fixture.h"

namespace bv::test {
namespace {

class NavigableWebView final : public WorkspaceWebView, public WebViewNavigation {
 public:
  double zoom = 1.0;
  bool back = false;
  int reloads = 0;
  int backs = 0;
  std::optional<std::string> url() const override { return std::nullopt; }
  void load(const WebRequest&) override {}
  void evaluateScript(const std::string& script) override { scripts.push_back(script); }
  void removeAllWebsiteData(RemovalDone) override {}
  std::shared_ptr<ShellWindow> window() const override { return nullptr; }
  void reload() override { ++reloads; }
  bool canGoBack() const override { return back; }
  void goBack() override { ++backs; }
  bool canGoForward() const override { return false; }
  void goForward() override {}
  double pageZoom() const override { return zoom; }
  void setPageZoom(double value) override { zoom = value; }
  std::vector<std::string> scripts;
};

class FakeThemeMenu final : public ThemeMenuState {
 public:
  ThemePaletteID palette = ThemePaletteID::defaultPalette;
  ThemeModePreference mode = ThemeModePreference::system;
  ThemePaletteID currentPalette() const override { return palette; }
  ThemeModePreference effectiveModePreference() const override { return mode; }
};

class MenuCommandsTest : public AppModelTest {
 protected:
  MenuCommandsTest() { model->setWebView(view); }
  // Each lookup calls sections() anew and stores the result in the fixture, so the returned
  // reference stays valid only until the next lookup. A missing section or title throws.
  const MenuCommand& item(const std::string& section, const std::string& title) {
    sections = commands.sections();
    for (const auto& s : sections) {
      if (s.title != section) continue;
      for (const auto& i : s.items) {
        if (i.title == title) return i;
      }
    }
    throw std::runtime_error("no item " + title);
  }

  std::shared_ptr<NavigableWebView> view = std::make_shared<NavigableWebView>();
  FakeThemeMenu themeMenu;
  int captures = 0;
  std::optional<std::string> captureBlocked = "Pair this computer with a workspace to capture the screen.";
  MenuCommands::Actions actions() {
    MenuCommands::Actions given;
    given.captureScreenRegion = [this] { ++captures; };
    // While this holds a reason, the capture item is disabled and shows that reason; once reset,
    // the item is enabled.
    given.screenCaptureUnavailable = [this] { return captureBlocked; };
    return given;
  }
  MenuCommands commands{model, themeMenu, actions()};
  std::vector<MenuSection> sections;
};

TEST(Zoom, StepsStopAtTheirBounds) {
  // Zooming in from 1.95 and out from 0.65 both land on the bounds, 2.0 and 0.6, and zooming past
  // a bound leaves the value there.
  EXPECT_DOUBLE_EQ(zoomedIn(1.95), 2.0);
  EXPECT_DOUBLE_EQ(zoomedIn(2.0), 2.0);
  EXPECT_DOUBLE_EQ(zoomedOut(0.65), 0.6);
  EXPECT_DOUBLE_EQ(zoomedOut(0.6), 0.6);
  EXPECT_DOUBLE_EQ(zoomedIn(1.0), 1.1);
}

TEST_F(MenuCommandsTest, NavigateActsOnTheModelsWebView) {
  item("Navigate", "Zoom In").action();
  EXPECT_DOUBLE_EQ(view->zoom, 1.1);
  item("Navigate", "Actual Size").action();
  EXPECT_DOUBLE_EQ(view->zoom, 1.0);
  item("Navigate", "Back").action();
  EXPECT_EQ(view->backs, 0);  // it cannot go back
  view->back = true;
  item("Navigate", "Back").action();
  EXPECT_EQ(view->backs, 1);
  EXPECT_EQ(item("Navigate", "Reload").accelerator, "<Primary>r");
}

TEST_F(MenuCommandsTest, ReloadRetriesAFailedStartInsteadOfReloading) {
  item("Navigate", "Reload").action();
  EXPECT_EQ(view->reloads, 1);
  // A failed navigation puts the model in the failed phase, where Reload restarts the model
  // instead of reloading the view.
  model->navigationFailed(NavigationErrorKind::other);
  ASSERT_EQ(model->phase.get().kind, AppPhase::Kind::failed);
  item("Navigate", "Reload").action();
  EXPECT_EQ(view->reloads, 1);
  EXPECT_EQ(model->phase.get(), AppPhase::starting());
}

TEST_F(MenuCommandsTest, WithoutAWebViewNavigateDoesNothing) {
  model->setWebView({});
  // Both the model's web view and the fixture's pointer are dropped, so no web view is left for
  // the items to act on.
  view.reset();
  const AppPhase before = model->phase.get();
  item("Navigate", "Zoom In").action();
  item("Navigate", "Reload").action();
  EXPECT_EQ(model->phase.get(), before);
}

TEST_F(MenuCommandsTest, CaptureScreenRegionFollowsWhetherACaptureCanBeTakenNow) {
  EXPECT_FALSE(item("File", "Capture Screen Region…").enabled);
  EXPECT_EQ(item("File", "Capture Screen Region…").whyDisabled, *captureBlocked);
  captureBlocked.reset();
  EXPECT_TRUE(item("File", "Capture Screen Region…").enabled);
  EXPECT_EQ(item("File", "Capture Screen Region…").accelerator, "<Primary><Shift>c");
  // Parts of the app that do not exist leave their items out.
  EXPECT_THROW(item("File", "Quick Capture…"), std::runtime_error);
}

// Quick capture's key is the one the desktop has now, or none: read each
// time the menu is, and never bound by the menu itself.
TEST_F(MenuCommandsTest, QuickCaptureNamesTheKeyTheDesktopHasNow) {
  std::string key = "Shift+Super+Period";
  MenuCommands::Actions given;
  given.quickCapture = [] {};
  given.quickCaptureKey = [&] { return key; };
  MenuCommands commands{model, themeMenu, given};
  // The key changes between calls to sections(), and each item shows the key current at that call,
  // an empty one included.
  for (const std::string now : {"Shift+Super+Period", "", "Ctrl+Alt+Q"}) {
    key = now;
    const auto quickCapture = commands.sections().front().items.front();
    EXPECT_EQ(quickCapture.title, "Quick Capture…");
    EXPECT_EQ(quickCapture.keyText, now);
    EXPECT_EQ(quickCapture.accelerator, "");
  }
}

TEST_F(MenuCommandsTest, TheFileMenuEndsWithSettingsAndQuitWhenGiven) {
  int quits = 0;
  MenuCommands::Actions given;
  given.quit = [&] { ++quits; };
  MenuCommands withQuit{model, themeMenu, given};
  const auto file = withQuit.sections().front();
  // With only quit given, the File section holds that single item.
  ASSERT_EQ(file.items.size(), 1u);  // no separator before a lone item
  EXPECT_EQ(file.items[0].title, "Quit Brivanta");
  EXPECT_EQ(file.items[0].accelerator, "<Primary>q");
  file.items[0].action();
  EXPECT_EQ(quits, 1);
}

TEST_F(MenuCommandsTest, ChoosingTheMarkedThemeChangesNothing) {
  themeMenu.palette = ThemePaletteID::grove;
  const auto grove = item("Theme", "Grove");
  ASSERT_TRUE(grove.check);
  EXPECT_TRUE(grove.check->get());
  // Unticking the marked palette sends no script. Ticking another palette sends one setPalette
  // call to the web view.
  grove.check->set(false);  // unticking the marked item
  EXPECT_TRUE(view->scripts.empty());
  const auto orchid = item("Theme", "Orchid");
  EXPECT_FALSE(orchid.check->get());
  orchid.check->set(true);
  EXPECT_EQ(view->scripts, std::vector<std::string>{"window.brivantaAppearance?.setPalette('orchid')"});

  EXPECT_TRUE(item("Theme", "System").check->get());
  // Mode choices are saved through the fixture's theme store, not sent to the web view.
  item("Theme", "Dark").check->set(true);
  EXPECT_EQ(theme.savedModes, std::vector<ThemeModePreference>{ThemeModePreference::dark});
}

}  // namespace
}  // namespace bv::test
