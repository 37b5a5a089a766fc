#include <gtest/gtest.h>
#include <gtkmm.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/app_fakes.h"
#include "app/model/views/menu_commands.h"
#include "app/shell/shell_fakes.h"
#include "app/views/gtk_approval_dialogs.h"
#include "app/views/main_window.h"
#include "core/json/enum_table.h"
#include "core/json/value.h"
#include "gui_session.h"
#include "platform/linux/glib/glib_main_queue.h"
#include "settings/theme/theme_palettes.h"
#include "settings/views/gtk_app_icon_applier.h"
#include "settings/views/gtk_theme_styler.h"
#include "support/fake_clock.h"
#include "support/scoped_locale.h"

// GTK, fontconfig and GLib keep caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libgtk-3.so\nleak:libgdk-3.so\nleak:libfontconfig.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n"
         "leak:libpango\nleak:libcairo.so\nleak:libharfbuzz.so\nleak:libgio-2.0.so\nleak:libX11.so\n"
         "leak:libgdk_pixbuf\nleak:libatk\nleak:libepoxy\nleak:libxkbcommon\nleak:librsvg\n";
}

namespace bv::test {
namespace {

using namespace std::chrono_literals;

// Lets GTK lay out and paint for a while.
void settle(std::chrono::milliseconds time = 600ms) {
  const auto end = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < end) {
    while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
    std::this_thread::sleep_for(10ms);
  }
}

// The main window on a display of the test's own, over a real theme store,
// driven through the app model as the running app drives it.
class ViewsOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [name, value] : session.environmentIn(kCommaDecimalLocale))
      ::setenv(name.c_str(), value.c_str(), 1);
    int argc = 0;
    char** argv = nullptr;
    ASSERT_TRUE(gtk_init_check(&argc, &argv)) << "no display at " << session.display();
    Gtk::Main::init_gtkmm_internals();
    theme.setStyling(&styler);
    // The app's own icon, as the program beside these tests ships it.
    icons.setApplicationIcon(std::nullopt);
    model = AppModel::create(
        ShellConfig{"http://127.0.0.1:3000"}, defaults, runner, nullptr, runner,
        AppModel::Environment{queue, application, theme, browser, background, clock, defaultPairingErrorText});
    commands = std::make_unique<MenuCommands>(model, theme, MenuCommands::Actions{});
    window = std::make_unique<MainWindow>(
        model, queue, urls, defaults, theme, paired, [this] { return commands->sections(); }, MainWindow::Hooks{});
  }
  void TearDown() override { window.reset(); }

  GuiSession session;
  GLibMainQueue queue;
  Defaults defaults{session.scratch() / "defaults.json", &queue};
  FakeClock clock;
  FakeApplication application;
  ThemeAppearanceStore theme{defaults, queue};
  GtkThemeStyler styler;
  GtkAppIconApplier icons{std::filesystem::path(BV_BRIVANTA_PROGRAM).parent_path() / "AppIcons" / "terracotta.png"};
  FakeBrowser browser;
  ManualBackgroundWork background;
  FakeUrlOpener urls;
  std::shared_ptr<FakeRunnerController> runner = std::make_shared<FakeRunnerController>();
  std::shared_ptr<AppModel> model;
  std::unique_ptr<MenuCommands> commands;
  Observable<bool> paired{queue, false};
  std::unique_ptr<MainWindow> window;
};

// The main window's screens and the approval alert; each screen is
// photographed for a person to look at.
TEST_F(ViewsOnScreen, TheMainWindowsScreensAndAnApprovalAlert) {
  model->setMainWindow(window->shellWindow());
  window->move(0, 0);
  model->showMainWindow();
  settle();
  ASSERT_TRUE(window->get_visible());
  EXPECT_EQ(window->screen().overlay, MainWindowScreen::Overlay::connectingLaunching);
  session.screenshot("connecting-view");

  // The server cannot be reached: the failure view, whose Return retries.
  model->navigationFailed(NavigationErrorKind::other);
  settle();
  ASSERT_EQ(window->screen().overlay, MainWindowScreen::Overlay::failure);
  EXPECT_EQ(window->screen().message, "Couldn't reach 127.0.0.1. Check that it's running, then try again.");
  session.screenshot("failure-view");
  window->activate_default();
  settle(300ms);
  EXPECT_EQ(model->phase.get(), AppPhase::starting());
  EXPECT_EQ(window->screen().overlay, MainWindowScreen::Overlay::connectingLaunching);

  // Finishing a browser sign-in: the step card, its second step under way.
  model->signInStep.set(1);
  model->phase.set(AppPhase::finishingSignIn());
  settle();
  EXPECT_EQ(window->screen().overlay, MainWindowScreen::Overlay::connectingSigningIn);
  session.screenshot("signing-in-view");

  // Signed out, with the notice of the last attempt.
  model->phase.set(AppPhase::welcome("Sign-in didn't complete. Try again."));
  settle();
  EXPECT_EQ(window->screen().overlay, MainWindowScreen::Overlay::welcome);
  session.screenshot("welcome-view");

  // Signed in on an unpaired computer whose pairing failed: the failure
  // stays over the workspace, and the bar's button starts pairing again.
  EXPECT_FALSE(window->pairingBar().get_visible());
  model->workspaceSlug.set("acme");
  model->phase.set(AppPhase::signedIn());
  model->pairingPhase.set(PairingPhase::failed(
      "Couldn't prepare this Mac’s key. Check that your keyring is available and try again.", false));
  settle();
  ASSERT_TRUE(window->pairingBar().get_visible());
  EXPECT_EQ(window->pairingBar().shown().failure,
            "Couldn't prepare this Mac’s key. Check that your keyring is available and try again.");
  session.screenshot("pairing-failed");
  window->pairingBar().pairButton().clicked();
  EXPECT_EQ(model->pairingPhase.get(), PairingPhase::preparing());
  paired.set(true);
  settle();
  EXPECT_FALSE(window->pairingBar().get_visible());
  model->phase.set(AppPhase::welcome());
  settle();

  // Closing the window hides it; the app stays.
  GdkEvent* close = gdk_event_new(GDK_DELETE);
  close->any.window = GDK_WINDOW(g_object_ref(window->get_window()->gobj()));
  gtk_main_do_event(close);
  gdk_event_free(close);
  settle(200ms);
  EXPECT_FALSE(window->get_visible());
  model->showMainWindow();
  settle();
  EXPECT_TRUE(window->get_visible());

  // A command approval over the window, with a newline in an argument made visible.
  GtkApprovalDialogs dialogs([&]() -> Gtk::Window* { return window.get(); }, {});
  std::optional<std::optional<std::size_t>> answer;
  dialogs.showAlert(approvalAlert({"sh", "/bin/sh", {"-c", "echo hi\nrm -rf ~/notes"}, "/home/me/project", {}}),
                    [&](std::optional<std::size_t> choice) { answer = choice; });
  settle();
  session.screenshot("command-approval");
  dialogs.dismiss();
  settle(200ms);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, std::nullopt);  // closed without a choice: a denial

  window->hide();
  settle(100ms);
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
      model, queue, urls, defaults, theme, paired, [this] { return commands->sections(); }, std::move(hooks));
  window->show();
  model->workspaceSlug.set("acme");
  model->phase.set(AppPhase::signedIn());
  model->showMacSetup.set(true);
  settle(300ms);
  EXPECT_EQ(window->screen().overlay, MainWindowScreen::Overlay::setupWizard);
  EXPECT_EQ(made, 1);
  // Anything else that changes under the guide keeps it.
  model->pairingPhase.set(PairingPhase::preparing());
  settle(200ms);
  EXPECT_EQ(made, 1);

  model->showMacSetup.set(false);
  settle(300ms);
  EXPECT_EQ(window->screen().overlay, MainWindowScreen::Overlay::none);
  EXPECT_EQ(gone, 1);
  model->showMacSetup.set(true);
  settle(300ms);
  EXPECT_EQ(made, 2);
  model->phase.set(AppPhase::welcome());
  settle(300ms);
  EXPECT_EQ(gone, 2);
}

// The welcome and connecting screens in each palette of the workspace, light
// and dark, as the page's appearance message leaves them.
TEST_F(ViewsOnScreen, TheScreensInEveryPalette) {
  model->setMainWindow(window->shellWindow());
  window->move(0, 0);
  model->showMainWindow();
  model->phase.set(AppPhase::welcome());
  settle();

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
      settle(400ms);
      session.screenshot("welcome-" + name);
      model->phase.set(AppPhase::starting());
      settle(400ms);
      session.screenshot("connecting-" + name);
    }
  }
  window->hide();
  settle(100ms);
}

}  // namespace
}  // namespace bv::test
