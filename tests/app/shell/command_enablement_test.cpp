// One rule for the screen capture wherever it is offered: the File menu's
// item, the tray's menu item, the quick capture panel's button and the
// "capture-screen-metrics" action are enabled together, and a refused action
// says the sentence the disabled items give as their reason.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/model/app/app_model_fixture.h"
#include "app/model/menu/menu_commands.h"
#include "app/model/shell/tray_item_model.h"
#include "app/shell/application_intents.h"
#include "app/shell/evidence_assembly.h"
#include "evidence/screen_capture_availability.h"
#include "evidence/screen_capture_center.h"
#include "quickcapture/no_global_hot_key.h"
#include "quickcapture/quick_capture_panel_model.h"
#include "support/temp_dir.h"

namespace bv::test {
namespace {

// Fixed palette and mode, so MenuCommands can build its sections without a real theme.
class NoThemeMenu final : public ThemeMenuState {
 public:
  ThemePaletteID currentPalette() const override { return ThemePaletteID::defaultPalette; }
  ThemeModePreference effectiveModePreference() const override { return ThemeModePreference::system; }
};

// Searches only the first section, taken as the File menu, and throws on a missing title so a
// renamed item fails the test loudly.
const MenuCommand& fileItem(const std::vector<MenuSection>& sections, const std::string& title) {
  for (const auto& item : sections.front().items) {
    if (item.title == title) return item;
  }
  throw std::runtime_error("no File item " + title);
}

class CommandEnablement : public AppModelTest {
 protected:
  // The action as the desktop runs it ("brivanta --action=NAME").
  void runAction(GApplication* application, const char* name) {
    GAction* action = g_action_map_lookup_action(G_ACTION_MAP(application), name);
    ASSERT_NE(action, nullptr) << name;
    g_action_activate(action, nullptr);
  }

  TempDir dir;
  NoThemeMenu theme;
  NoGlobalHotKey hotKey;
  // A defaults file in the temp folder, which the quick capture controller below reads.
  Defaults defaults{dir.path() / "defaults.json", &queue};
};

TEST_F(CommandEnablement, MenuTrayPanelAndActionFollowOneRuleAndSayOneSentence) {
  struct Case {
    const char* state;
    std::optional<std::string> desktopReason;
    bool paired;
    std::optional<std::string> refusal;
  };
  const std::string noPortal = "Install xdg-desktop-portal to capture the screen.";
  // When both the desktop and pairing block capture, the desktop's reason is the one given.
  // Everything is enabled only when the desktop can capture and the app is paired.
  const Case cases[] = {
      {"paired, with a desktop that captures", std::nullopt, true, std::nullopt},
      {"signed out or not paired", std::nullopt, false, std::string(screen_capture_texts::kNeedsPairing)},
      {"paired, on a desktop that can't capture", noPortal, true, noPortal},
      {"neither", noPortal, false, noPortal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    // Seeded from the case; screenCaptureAvailability joins the two into the one blocked value
    // that the menu, tray, panel and action all read.
    Observable<std::optional<std::string>> desktopReason(queue, c.desktopReason);
    Observable<bool> paired(queue, c.paired);
    auto blocked = screenCaptureAvailability(desktopReason, paired);
    int captures = 0;
    // Every capture route counted here goes through this callback or the panel's, both adding to
    // captures. The second callback is unused.
    FeatureEntries entries = evidenceEntries(
        blocked, [&] { ++captures; }, [] {});
    // Enabled exactly when the case expects no refusal sentence.
    const bool enabled = !c.refusal;

    const MenuCommands menu(model, theme, entries.menu);
    const auto sections = menu.sections();
    const auto& item = fileItem(sections, "Capture Screen Region\xE2\x80\xA6");
    EXPECT_EQ(item.enabled, enabled);
    // An enabled item carries an empty reason rather than no value.
    EXPECT_EQ(item.whyDisabled, c.refusal.value_or(""));

    ASSERT_FALSE(entries.trayItems.empty());
    const DockMenuItem trayItem = entries.trayItems.front()();
    EXPECT_EQ(trayItem.title, "Capture Screen");
    EXPECT_EQ(trayItem.enabled, enabled);
    EXPECT_EQ(trayItem.whyDisabled, c.refusal.value_or(""));
    // trayMenuItems carries the reason over into the tray entry's description.
    EXPECT_EQ(trayMenuItems({trayItem}).front().description, c.refusal.value_or(""));

    // A fresh controller each case; its outbox is flushed at the loop's end so pending writes
    // finish before the next case.
    auto controller = QuickCaptureController::create(queue, defaults, dir.path() / "outbox.json", hotKey);
    Observable<std::optional<std::string>> workspace(queue, std::nullopt);
    QuickCapturePanelModel panel(queue, *controller, {.beginScreenCapture = [&] { ++captures; }, .reviewFiles = {}},
                                 {blocked, workspace});
    EXPECT_EQ(panel.canCaptureScreen(), enabled);
    EXPECT_EQ(panel.captureScreenUnavailableReason(), c.refusal);
    // Pressed in every case; only an enabled panel adds a capture.
    panel.captureScreen();

    std::vector<std::string> said;
    GApplication* application = g_application_new("com.brivanta.test.enablement", G_APPLICATION_NON_UNIQUE);
    // A null bridge, since only the feature's capture action matters here; the entries' actions
    // are moved in and not used again.
    installAppIntents(application, {.bridge = nullptr,
                                    .showDialog = [&](const std::string& text) { said.push_back(text); },
                                    .actions = std::move(entries.actions)});
    // Activated with no parameter even when refused; the refusal reaches the dialog hook instead
    // of capturing.
    runAction(application, "capture-screen-metrics");
    g_object_unref(application);

    // The panel's button and the action capture only when the items are enabled.
    EXPECT_EQ(captures, enabled ? 2 : 0);
    // A refused action says exactly the reason the disabled items give, and an allowed one says
    // nothing.
    EXPECT_EQ(said, c.refusal ? std::vector<std::string>{*c.refusal} : std::vector<std::string>{});
    controller->outbox().flushPendingWrites();
  }
}

}  // namespace
}  // namespace bv::test
