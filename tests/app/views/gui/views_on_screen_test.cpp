#include <gtest/gtest.h>
#include <gtkmm.h>

#include <functional>
#include <string>
#include <vector>

#include "app/model/app_fakes.h"
#include "app/model/menu/menu_commands.h"
#include "app/model/shell/app_theme_store.h"
#include "app/model/shell/shell_fakes.h"
#include "app/settings/views/gtk_app_icon_applier.h"
#include "app/settings/views/local_folders_section.h"
#include "app/views/gtk_approval_dialogs.h"
#include "app/views/main_window.h"
#include "core/json/enum_table.h"
#include "core/json/value.h"
#include "platform/linux/glib/glib_main_queue.h"
#include "support/fake_clock.h"
#include "support/gtk/main_loop.h"
#include "support/gui/toolkit_session.h"
#include "support/gui/widget_on_screen.h"
#include "support/scoped_locale.h"
#include "support/temp_dir.h"
#include "theme/theme_palettes.h"
#include "ui/gtk_theme_styler.h"

namespace bv::test {
namespace {

// The main window on the toolkit's display, over a real theme store,
// driven through the app model as the running app drives it.
class ViewsOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    theme.setStyling(&styler);
    // The app's own icon, as the program beside these tests ships it.
    icons.setApplicationIcon(std::nullopt);
    model = AppModel::create(
        ShellConfig{"http://127.0.0.1:3000"}, defaults, runner, nullptr, runner,
        AppModel::Environment{queue, application, theme, browser, background, clock, defaultPairingErrorText});
    model->followKeyring(keyring);
    model->followPaired(paired);
    commands = std::make_unique<MenuCommands>(model, theme, MenuCommands::Actions{});
    window = std::make_unique<MainWindow>(
        model, queue, urls, defaults, theme, [this] { return commands->sections(); }, MainWindow::Hooks{});
  }
  void TearDown() override { window.reset(); }

  // Runs the main loop until the window shows `overlay`.
  ::testing::AssertionResult shows(MainWindowScreen::Overlay overlay) {
    return runMainLoopUntil([&] { return window->screen().overlay == overlay; }, "the window shows its next screen");
  }
  // The window drawn as it is now, for a person to look at.
  void screenshot(const std::string& name) {
    ASSERT_TRUE(runMainLoopUntilPainted(*window, "the window is drawn")) << name;
    session.screenshot(name);
  }

  const GuiSession& session = toolkitSession();
  TempDir scratch;
  GLibMainQueue queue;
  Defaults defaults{scratch.path() / "defaults.json", &queue};
  FakeClock clock;
  FakeApplication application;
  AppThemeStore theme{defaults, queue};
  GtkThemeStyler styler;
  GtkAppIconApplier icons{std::filesystem::path(BV_BRIVANTA_PROGRAM).parent_path() / "AppIcons" / "terracotta.png"};
  FakeBrowser browser;
  ManualBackgroundWork background;
  FakeUrlOpener urls;
  std::shared_ptr<FakeRunnerController> runner = std::make_shared<FakeRunnerController>();
  std::shared_ptr<AppModel> model;
  std::unique_ptr<MenuCommands> commands;
  Observable<bool> paired{queue, false};
  Observable<KeyringState> keyring{queue, KeyringState::available};
  std::unique_ptr<MainWindow> window;
};

// The main window's screens and the approval alert; each screen is
// photographed for a person to look at.
TEST_F(ViewsOnScreen, TheMainWindowsScreensAndAnApprovalAlert) {
  model->setMainWindow(window->shellWindow());
  window->move(0, 0);
  model->showMainWindow();
  ASSERT_TRUE(runMainLoopUntil([&] { return window->get_visible(); }, "the window shows"));
  ASSERT_TRUE(window->get_visible());
  EXPECT_EQ(window->screen().overlay, MainWindowScreen::Overlay::connectingLaunching);
  screenshot("connecting-view");

  // The server cannot be reached: the failure view, whose Return retries.
  model->navigationFailed(NavigationErrorKind::other);
  ASSERT_TRUE(shows(MainWindowScreen::Overlay::failure));
  ASSERT_EQ(window->screen().overlay, MainWindowScreen::Overlay::failure);
  EXPECT_EQ(window->screen().message, "Couldn't reach 127.0.0.1. Check that it's running, then try again.");
  screenshot("failure-view");
  window->activate_default();
  ASSERT_TRUE(shows(MainWindowScreen::Overlay::connectingLaunching));
  EXPECT_EQ(model->phase.get(), AppPhase::starting());
  EXPECT_EQ(window->screen().overlay, MainWindowScreen::Overlay::connectingLaunching);

  // Finishing a browser sign-in: the step card, its second step under way.
  model->signInStep.set(1);
  model->phase.set(AppPhase::finishingSignIn());
  ASSERT_TRUE(shows(MainWindowScreen::Overlay::connectingSigningIn));
  EXPECT_EQ(window->screen().overlay, MainWindowScreen::Overlay::connectingSigningIn);
  screenshot("signing-in-view");

  // Signed out, with the notice of the last attempt.
  model->phase.set(AppPhase::welcome("Sign-in didn't complete. Try again."));
  ASSERT_TRUE(shows(MainWindowScreen::Overlay::welcome));
  EXPECT_EQ(window->screen().overlay, MainWindowScreen::Overlay::welcome);
  screenshot("welcome-view");

  // Signed in on an unpaired computer whose pairing failed: the failure
  // stays over the workspace, and the bar's button starts pairing again.
  EXPECT_FALSE(window->pairingBar().get_visible());
  model->workspaceSlug.set("acme");
  model->phase.set(AppPhase::signedIn());
  model->pairingPhase.set(PairingPhase::failed(
      "Couldn't prepare this computer’s key. Check that your keyring is available and try again.", false));
  ASSERT_TRUE(runMainLoopUntil([&] { return window->pairingBar().get_visible(); }, "the pairing bar shows"));
  ASSERT_TRUE(window->pairingBar().get_visible());
  EXPECT_EQ(window->pairingBar().shown().failure,
            "Couldn't prepare this computer’s key. Check that your keyring is available and try again.");
  screenshot("pairing-failed");
  window->pairingBar().pairButton().clicked();
  EXPECT_EQ(model->pairingPhase.get(), PairingPhase::preparing());
  ASSERT_TRUE(runMainLoopUntil([&] { return !window->pairingBar().get_visible(); },
                               "the bar offers no second pairing while one runs"));
  paired.set(true);
  model->pairingPhase.set(PairingPhase::paired());
  drainMainLoop();
  EXPECT_FALSE(window->pairingBar().get_visible());

  // Started with the keyring locked and its prompt dismissed: the bar says
  // so and asks for it again, and pairing is not offered.
  paired.set(false);
  keyring.set(KeyringState::locked);
  ASSERT_TRUE(runMainLoopUntil(
      [&] { return window->pairingBar().get_visible() && window->pairingBar().pairButton().get_label() == "Unlock…"; },
      "the bar offers to unlock the keyring"));
  EXPECT_EQ(window->pairingBar().shown().statusLine, std::string(kKeyringLockedLine));
  screenshot("keyring-locked");
  window->pairingBar().pairButton().clicked();
  EXPECT_EQ(runner->unlocks, 1);
  keyring.set(KeyringState::available);
  paired.set(true);
  ASSERT_TRUE(runMainLoopUntil([&] { return !window->pairingBar().get_visible(); }, "the pairing bar goes"));
  model->phase.set(AppPhase::welcome());
  ASSERT_TRUE(shows(MainWindowScreen::Overlay::welcome));

  // Closing the window hides it; the app stays.
  GdkEvent* close = gdk_event_new(GDK_DELETE);
  close->any.window = GDK_WINDOW(g_object_ref(window->get_window()->gobj()));
  gtk_main_do_event(close);
  gdk_event_free(close);
  ASSERT_TRUE(runMainLoopUntil([&] { return !window->get_visible(); }, "closing hides the window"));
  EXPECT_FALSE(window->get_visible());
  model->showMainWindow();
  ASSERT_TRUE(runMainLoopUntil([&] { return window->get_visible(); }, "the window shows again"));
  EXPECT_TRUE(window->get_visible());

  // A command approval over the window, with a newline in an argument made visible.
  GtkApprovalDialogs dialogs([&]() -> Gtk::Window* { return window.get(); }, {});
  std::optional<std::optional<std::size_t>> answer;
  dialogs.showAlert(approvalAlert({"sh", "/bin/sh", {"-c", "echo hi\nrm -rf ~/notes"}, "/home/me/project", {}}),
                    [&](std::optional<std::size_t> choice) { answer = choice; });
  Gtk::Window* alert = nullptr;
  ASSERT_TRUE(runMainLoopUntil(
      [&] {
        for (Gtk::Window* open : Gtk::Window::list_toplevels()) {
          if (open->get_transient_for() == window.get() && open->get_mapped()) alert = open;
        }
        return alert != nullptr;
      },
      "the approval alert shows over the window"));
  ASSERT_TRUE(runMainLoopUntilPainted(*alert, "the alert is drawn"));
  session.screenshot("command-approval");
  dialogs.dismiss();
  ASSERT_TRUE(runMainLoopUntil([&] { return answer.has_value(); }, "dismissing answers the alert"));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, std::nullopt);  // closed without a choice: a denial

  window->hide();
  drainMainLoop();
}

// The agent's folder prompt opens on "Recent". A path typed over that list
// goes whole into the location field, however quickly its keys follow the
// first one (which opens the field), and is the folder answered.
// Every screen, the pairing bar's failure included, fits a half-screen
// tile of a 1280-pixel screen: nothing asks the window to be wider.
TEST_F(ViewsOnScreen, EveryScreenFitsAHalfScreenTile) {
  constexpr int kHalfTile = 640;
  model->setMainWindow(window->shellWindow());
  model->showMainWindow();
  ASSERT_TRUE(runMainLoopUntil([&] { return window->get_visible(); }, "the window shows"));
  const auto minimumWidth = [&] {
    drainMainLoop();
    int minimum = 0;
    int natural = 0;
    window->get_preferred_width(minimum, natural);
    return minimum;
  };
  EXPECT_LE(minimumWidth(), kHalfTile) << "connecting";
  model->navigationFailed(NavigationErrorKind::other);
  ASSERT_TRUE(shows(MainWindowScreen::Overlay::failure));
  EXPECT_LE(minimumWidth(), kHalfTile) << "failure";
  model->signInStep.set(1);
  model->phase.set(AppPhase::finishingSignIn());
  ASSERT_TRUE(shows(MainWindowScreen::Overlay::connectingSigningIn));
  EXPECT_LE(minimumWidth(), kHalfTile) << "signing in";
  model->phase.set(AppPhase::welcome("Sign-in didn't complete. Try again."));
  ASSERT_TRUE(shows(MainWindowScreen::Overlay::welcome));
  EXPECT_LE(minimumWidth(), kHalfTile) << "welcome";
  // Over the welcome screen too: a device left listed, and its page.
  Observable<std::optional<ListedDevice>> listed{queue, listedDevice("acme", "http://127.0.0.1:3000")};
  std::vector<std::string> dismissed;
  model->followDeviceStillListed(listed, [&](const std::string& slot) { dismissed.push_back(slot); });
  ASSERT_TRUE(runMainLoopUntil([&] { return window->stillListedBar().get_mapped(); }, "the still-listed bar shows"));
  EXPECT_LE(minimumWidth(), kHalfTile) << "welcome with a device still listed";
  window->stillListedBar().openButton().clicked();
  ASSERT_FALSE(urls.opened.empty());
  EXPECT_EQ(urls.opened.back(), "http://127.0.0.1:3000/w/acme/settings/devices");
  model->workspaceSlug.set("acme");
  model->phase.set(AppPhase::signedIn());
  model->pairingPhase.set(PairingPhase::failed(
      "Couldn't prepare this computer’s key. Check that your keyring is available and try again.", false));
  ASSERT_TRUE(runMainLoopUntil([&] { return window->pairingBar().get_visible(); }, "the pairing bar shows"));
  EXPECT_LE(minimumWidth(), kHalfTile) << "pairing failed";
  window->resize(kHalfTile, 700);
  ASSERT_TRUE(runMainLoopUntil([&] { return window->get_width() == kHalfTile; }, "the window takes the tile's width"));
  EXPECT_TRUE(window->pairingBar().pairButton().get_mapped()) << "the bar's button stays on screen";
  EXPECT_TRUE(window->stillListedBar().openButton().get_mapped()) << "so does the Devices page's";
  EXPECT_TRUE(window->stillListedBar().dismissButton().get_mapped()) << "and Dismiss";
  EXPECT_EQ(window->stillListedBar().dismissButton().get_label(), "Dismiss");
  window->stillListedBar().dismissButton().clicked();
  EXPECT_EQ(dismissed, std::vector<std::string>{"revoke-1"});
  screenshot("half-screen-tile");
}

// The widgets under `root` that reach past the right edge of its window:
// cut off there, as nothing scrolls them into view.
std::vector<std::string> cutOnTheRight(Gtk::Widget& root) {
  std::vector<std::string> out;
  Gtk::Widget& top = *root.get_toplevel();
  const std::function<void(Gtk::Widget&)> visit = [&](Gtk::Widget& widget) {
    if (!widget.get_mapped()) return;
    int x = 0, y = 0;
    widget.translate_coordinates(top, widget.get_allocated_width(), 0, x, y);
    if (x > top.get_allocated_width()) {
      const auto* label = dynamic_cast<Gtk::Label*>(&widget);
      out.push_back(std::string(G_OBJECT_TYPE_NAME(widget.gobj())) + (label ? " “" + label->get_text() + "”" : "") +
                    " ends at " + std::to_string(x));
    }
    if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
      for (Gtk::Widget* child : container->get_children()) visit(*child);
    }
  };
  visit(root);
  return out;
}

// The first widget of type W in the window, or null.
template <class W>
W* findIn(Gtk::Widget& widget) {
  if (auto* found = dynamic_cast<W*>(&widget)) return found;
  if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
    for (Gtk::Widget* child : container->get_children()) {
      if (W* found = findIn<W>(*child)) return found;
    }
  }
  return nullptr;
}

// The signed-out screen at the window's narrowest width, in both locales:
// nothing of it is cut on the right.
TEST_F(ViewsOnScreen, TheWelcomeScreenFitsTheNarrowestWindow) {
  constexpr int kNarrowest = 640;
  for (const char* locale : {"en_US.UTF-8", "de_DE.UTF-8"}) {
    SCOPED_TRACE(locale);
    ScopedLocale inLocale(locale);
    model->setMainWindow(window->shellWindow());
    model->showMainWindow();
    model->phase.set(AppPhase::welcome("Sign-in didn't complete. Try again."));
    ASSERT_TRUE(shows(MainWindowScreen::Overlay::welcome));
    window->resize(kNarrowest, 700);
    ASSERT_TRUE(runMainLoopUntil([&] { return window->get_width() == kNarrowest; }, "the window is at its narrowest"));
    ASSERT_TRUE(runMainLoopUntilPainted(*window, "the window is drawn"));
    auto* welcome = findIn<WelcomeView>(*window);
    ASSERT_NE(welcome, nullptr);
    EXPECT_EQ(cutOnTheRight(*welcome), std::vector<std::string>{});
  }
  screenshot("welcome-at-640");
}

// A double click on "Pair this computer…" pairs once: the button stays
// where it was, "Cancel" comes beside it, and the second click of the
// double click is not taken; a later click on "Cancel" is.
TEST_F(ViewsOnScreen, ADoubleClickOnPairPairsOnceAndCancelsNothing) {
  GtkSettings* settings = gtk_settings_get_default();
  int doubleClick = 0;
  g_object_get(settings, "gtk-double-click-time", &doubleClick, nullptr);
  // However slowly this machine runs the two clicks, they are one double click.
  g_object_set(settings, "gtk-double-click-time", 600000, nullptr);
  model->setMainWindow(window->shellWindow());
  model->showMainWindow();
  model->workspaceSlug.set("acme");
  model->phase.set(AppPhase::signedIn());
  auto& bar = window->pairingBar();
  ASSERT_TRUE(runMainLoopUntil([&] { return bar.pairButton().get_mapped(); }, "the pairing bar shows"));
  const auto left = [&](Gtk::Widget& w) {
    int x = 0, y = 0;
    w.translate_coordinates(*window, 0, 0, x, y);
    return x;
  };
  // Where the user sees the button: the same in two frames drawn one after
  // the other (a loaded machine maps the bar before its style has settled).
  int before = -1;
  ASSERT_TRUE(runMainLoopUntil(
      [&] {
        if (!runMainLoopUntilPainted(*window, "the window is drawn")) return false;
        const int now = left(bar.pairButton());
        const bool still = now == before;
        before = now;
        return still;
      },
      "the bar is laid out"));

  bar.pairButton().clicked();
  ASSERT_TRUE(runMainLoopUntil(
      [&] {
        background.runAll();
        return model->pairingPhase.get().kind == PairingPhase::Kind::prompting && bar.retryButton().get_mapped() &&
               bar.pairButton().get_mapped();
      },
      "the browser step waits, with Cancel"));
  ASSERT_TRUE(runMainLoopUntil([&] { return left(bar.pairButton()) == before; }, "the button is laid out"));
  EXPECT_LT(left(bar.retryButton()), before) << "Cancel comes to the left, away from the pointer";
  EXPECT_EQ(bar.retryButton().get_label(), "Cancel");

  bar.retryButton().clicked();
  bar.pairButton().clicked();
  drainMainLoop();
  background.runAll();
  drainMainLoop();
  EXPECT_EQ(model->pairingPhase.get().kind, PairingPhase::Kind::prompting);
  EXPECT_EQ(browser.made.size(), 1u) << "one pairing page";

  g_object_set(settings, "gtk-double-click-time", 0, nullptr);
  bar.retryButton().clicked();
  EXPECT_TRUE(runMainLoopUntil([&] { return model->pairingPhase.get().kind != PairingPhase::Kind::prompting; },
                               "a click of its own cancels"));
  g_object_set(settings, "gtk-double-click-time", doubleClick, nullptr);
}

TEST_F(ViewsOnScreen, AFolderTypedOverTheRecentListIsTheAnswer) {
  GtkApprovalDialogs dialogs([]() -> Gtk::Window* { return nullptr; }, {});
  std::optional<std::optional<std::filesystem::path>> answer;
  dialogs.chooseFolder("Brivanta wants to work in a folder.", "Approve Folder",
                       [&](std::optional<std::filesystem::path> chosen) { answer = std::move(chosen); });
  Gtk::FileChooserDialog* chooser = nullptr;
  ASSERT_TRUE(runMainLoopUntil(
      [&] {
        for (Gtk::Window* open : Gtk::Window::list_toplevels()) {
          if (auto* found = dynamic_cast<Gtk::FileChooserDialog*>(open); found && found->get_mapped()) chooser = found;
        }
        return chooser != nullptr;
      },
      "the folder chooser shows"));
  ASSERT_TRUE(runMainLoopUntilPainted(*chooser, "the chooser is drawn"));
  EXPECT_EQ(chooser->get_current_folder(), "");

  const auto [x, y] = middleOf(*chooser);
  pressKeys(session.display(), x, y, {"slash", "x", "y", "z"});
  ASSERT_TRUE(runMainLoopUntil(
      [&] {
        const GType type = g_type_from_name("GtkFileChooserEntry");
        auto* field = dynamic_cast<Gtk::Entry*>(chooser->get_focus());
        return field && type && G_OBJECT_TYPE(field->gobj()) == type && field->get_mapped() &&
               field->get_text() == "/xyz";
      },
      "the typed path is in the location field"));
  auto* approve = dynamic_cast<Gtk::Button*>(chooser->get_widget_for_response(kApproveFolderResponse));
  ASSERT_TRUE(approve);
  EXPECT_EQ(approve->get_label(), "Approve Folder");
  const auto [approveX, approveY] = middleOf(*approve);
  clickAt(session.display(), approveX, approveY);
  ASSERT_TRUE(runMainLoopUntil([&] { return answer.has_value(); }, "the chooser answers"));
  EXPECT_EQ(*answer, std::filesystem::path("/xyz"));
}

// The setup guide is made anew each time the window starts to show it and
// goes when it leaves, so every showing starts from its first step.
TEST_F(ViewsOnScreen, EachShowingOfTheSetupGuideIsAFreshOne) {
  struct Guide : Gtk::Label {
    explicit Guide(int& gone) : Gtk::Label("guide"), gone_(gone) {}
    ~Guide() override { ++gone_; }
    int& gone_;
  };
  int made = 0;
  int gone = 0;
  MainWindow::Hooks hooks;
  hooks.makeSetupWizard = [&]() -> std::unique_ptr<Gtk::Widget> {
    ++made;
    return std::make_unique<Guide>(gone);
  };
  window = std::make_unique<MainWindow>(
      model, queue, urls, defaults, theme, [this] { return commands->sections(); }, std::move(hooks));
  window->show();
  model->workspaceSlug.set("acme");
  model->phase.set(AppPhase::signedIn());
  model->showMacSetup.set(true);
  ASSERT_TRUE(shows(MainWindowScreen::Overlay::setupWizard));
  EXPECT_EQ(window->screen().overlay, MainWindowScreen::Overlay::setupWizard);
  EXPECT_EQ(made, 1);
  // Anything else that changes under the guide keeps it.
  model->pairingPhase.set(PairingPhase::preparing());
  drainMainLoop();
  EXPECT_EQ(made, 1);

  model->showMacSetup.set(false);
  ASSERT_TRUE(runMainLoopUntil([&] { return gone == 1; }, "the guide goes"));
  EXPECT_EQ(window->screen().overlay, MainWindowScreen::Overlay::none);
  EXPECT_EQ(gone, 1);
  model->showMacSetup.set(true);
  ASSERT_TRUE(runMainLoopUntil([&] { return made == 2; }, "a fresh guide is made"));
  EXPECT_EQ(made, 2);
  model->phase.set(AppPhase::welcome());
  ASSERT_TRUE(runMainLoopUntil([&] { return gone == 2; }, "the guide goes with the workspace"));
  EXPECT_EQ(gone, 2);
}

// While another screen covers the web layer, the web view is not drawn; the
// window tells once what the first page led to is on screen: a screen of its
// own with its first frame, the workspace page once the view shows more than
// one plain colour.
TEST_F(ViewsOnScreen, TellsWhenTheFirstPageIsDrawn) {
  // Stands in for the web view: one plain colour until its page has come.
  struct Page : Gtk::DrawingArea {
    bool hasPage = false;
    int draws = 0;
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
      ++draws;
      cr->set_source_rgb(0.95, 0.93, 0.9);
      cr->paint();
      if (hasPage) {
        cr->set_source_rgb(0.1, 0.09, 0.08);
        cr->rectangle(40, 40, 240, 24);
        cr->fill();
      }
      return true;
    }
  };
  for (const bool toWorkspace : {false, true}) {
    SCOPED_TRACE(toWorkspace ? "the workspace page" : "the welcome screen");
    int told = 0;
    MainWindow::Hooks hooks;
    hooks.pageDrawn = [&] { ++told; };
    model->phase.set(AppPhase::starting());
    window = std::make_unique<MainWindow>(
        model, queue, urls, defaults, theme, [this] { return commands->sections(); }, std::move(hooks));
    Page page;
    window->setWebView(page);
    window->move(0, 0);
    window->show();
    ASSERT_TRUE(runMainLoopUntilPainted(*window, "the connecting screen is drawn"));
    ASSERT_TRUE(runMainLoopUntilPainted(*window, "its spinner turns"));
    EXPECT_EQ(page.draws, 0);
    EXPECT_EQ(told, 0);

    if (toWorkspace) {
      model->phase.set(AppPhase::signedIn());
      ASSERT_TRUE(runMainLoopUntil([&] { return page.draws > 0; }, "the uncovered view is drawn"));
      ASSERT_TRUE(runMainLoopUntilPainted(*window, "the plain view is on screen"));
      EXPECT_EQ(told, 0) << "a view of one plain colour shows no page yet";
      page.hasPage = true;
      page.queue_draw();
    } else {
      model->phase.set(AppPhase::welcome());
    }
    ASSERT_TRUE(runMainLoopUntil([&] { return told > 0; }, "the first page is told drawn"));
    ASSERT_TRUE(runMainLoopUntilPainted(*window, "another frame"));
    EXPECT_EQ(told, 1);
    window.reset();
  }
}

// The welcome and connecting screens in each palette of the workspace, light
// and dark, as the page's appearance message leaves them.
TEST_F(ViewsOnScreen, TheScreensInEveryPalette) {
  model->setMainWindow(window->shellWindow());
  window->move(0, 0);
  model->showMainWindow();
  model->phase.set(AppPhase::welcome());
  ASSERT_TRUE(shows(MainWindowScreen::Overlay::welcome));

  // Light first, then dark: each switch of the toolkit's variant reloads its theme.
  for (bool dark : {false, true}) {
    for (ThemePaletteID palette : ThemePalettes::kAll) {
      const auto colors = ThemePalettes::colors(palette, dark);
      json::Object message{{"type", "appearance"},
                           {"palette", rawValue(palette, kThemePaletteIDRawValues)},
                           {"dark", dark},
                           {"tiger", false},
                           {"stage", colors.stage},
                           {"window", colors.window},
                           {"accent", colors.accent},
                           {"mode", dark ? "dark" : "light"}};
      ASSERT_TRUE(theme.saveShellAppearance(message));
      theme.applyAppearance(*window->shellWindow());
      const std::string name = std::string(rawValue(palette, kThemePaletteIDRawValues)) + (dark ? "-dark" : "-light");
      EXPECT_EQ(styler.installedKey(), name);
      model->phase.set(AppPhase::welcome());
      ASSERT_TRUE(shows(MainWindowScreen::Overlay::welcome)) << name;
      screenshot("welcome-" + name);
      model->phase.set(AppPhase::starting());
      ASSERT_TRUE(shows(MainWindowScreen::Overlay::connectingLaunching)) << name;
      screenshot("connecting-" + name);
    }
  }
  window->hide();
  drainMainLoop();
}

}  // namespace
}  // namespace bv::test
