/*
 * Drives the real settings window over the settings-view fixture's fakes and checks which rows it
 * shows, hides or disables, taking screenshots along the way. Each test sets fake state such as
 * pairing, sign-in, shortcut status or login-item failure, then builds the window with makeWindow.
 * It changes widgets and pumps all queues before asserting. Because makeWindow shows the window
 * and pumps before returning, every test starts from a settled window.
 */
#include "app/settings/views/this_mac_settings_window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/settings/icons/app_icon_store.h"
#include "app/settings/window/settings_view_fixture.h"
#include "support/gui/gtk_fixture.h"

namespace bv::test {
namespace {

// The settings window over the form's fakes, on the toolkit's X server.
class SettingsWindowTest : public SettingsViewTest {
 protected:
  // An empty factory list is the default, which leaves out the sections that only factories
  // supply.
  std::unique_ptr<ThisMacSettingsWindow> makeWindow(const SettingsSectionFactories& sections = {}) {
    auto made = std::make_unique<ThisMacSettingsWindow>(makeView(), icons, themeStore, sections);
    made->show();
    // Pumping here lets the first layout and any queued model work finish before the test reads
    // widget state.
    pump();
    return made;
  }

  // Runs the form's main-thread work, its background work and GTK's until
  // none of them has anything left.
  void pump() {
    // Running one queue can post work to another, so passes repeat until a whole pass runs no
    // main-queue item and leaves no background job.
    for (bool more = true; more;) {
      settle();
      drainMainLoop();
      more = queue.drain() > 0 || !background.jobs.empty();
    }
  }

  // Accepts any icon choice without touching the application, so AppIconStore can be built in a
  // test.
  struct NoIconApplying final : AppIconApplying {
    void setApplicationIcon(const std::optional<std::filesystem::path>&) override {}
  };

  const GuiSession& session = toolkitSession();
  NoIconApplying iconApplying;
  // Declared after iconApplying because members are built in declaration order and icons is given
  // iconApplying when it is constructed.
  AppIconStore icons{defaults, queue, BV_APP_ICON_FOLDER, iconApplying};
};

// The lambda captures the name by value, so the factory still works after the argument is gone.
// The widget's name lets it be told apart in the widget tree.
SettingsSectionFactories::Factory section(const std::string& name) {
  return [name] {
    auto widget = std::make_unique<Gtk::Frame>(name);
    widget->set_name(name);
    // make_managed hands the label to the frame, which then owns it.
    widget->add(*Gtk::make_managed<Gtk::Label>("Made elsewhere"));
    widget->show_all();
    return widget;
  };
}

TEST_F(SettingsWindowTest, EachSectionInItsPlaceOnScreen) {
  setPaired(true, "acme");
  signInTo("beta");
  keepAwake.line.set("Keeping this Mac awake while charging.");
  owner->reason = "Confirming captures needs polkit, which isn’t answering on this computer.";
  // The window names sections by where they sit, not by the widget a factory builds, so the fourth
  // factory's frame is listed as "Calendar".
  auto window = makeWindow({section("Folders"), section("Capabilities"), section("Chrome"), section("Deadlines")});

  std::vector<std::string> order;
  for (const auto& [name, widget] : window->sections()) order.push_back(name);
  // The final section has no name.
  const std::vector<std::string> expected{"This Mac", "Quick Capture", "Folders",    "Capabilities", "Chrome",
                                          "Privacy",  "Calendar",      "Appearance", "App icon",     ""};
  EXPECT_EQ(order, expected);
  EXPECT_TRUE(window->switchWorkspace.is_visible());
  EXPECT_TRUE(window->switchWorkspace.get_sensitive());
  EXPECT_FALSE(window->pairThisMac.is_visible());
  // Setting owner->reason disables the device-authentication switch.
  EXPECT_FALSE(window->requireDeviceAuth.get_sensitive());

  int index = 0;
  for (const auto& [name, widget] : window->sections()) {
    window->scrollTo(*widget);
    pump();
    ASSERT_TRUE(runMainLoopUntilPainted(*window, "the section is drawn")) << name;
    // The screenshot name gets "-name" only when the section has one, so the tenth, unnamed
    // section is saved as "settings-section-10".
    session.screenshot("settings-section-" + std::to_string(++index) + (name.empty() ? "" : "-" + name));
  }
}

// Without factories, Folders, Capabilities, Chrome and Calendar are missing from the list.
TEST_F(SettingsWindowTest, EmptyFactoriesLeaveTheirSectionsOutAndASignedOutFormKeepsOnlyTheBrowser) {
  reachWelcome();
  auto window = makeWindow();
  std::vector<std::string> order;
  for (const auto& [name, widget] : window->sections()) order.push_back(name);
  const std::vector<std::string> expected{"This Mac", "Quick Capture", "Privacy", "Appearance", "App icon", ""};
  EXPECT_EQ(order, expected);
  EXPECT_FALSE(window->pairThisMac.is_visible());
  EXPECT_FALSE(window->unpair.is_visible());
  EXPECT_FALSE(window->signOut.is_visible());
  EXPECT_FALSE(window->openMacSetupGuide.is_visible());
  EXPECT_TRUE(window->openInBrowser.is_visible());
  EXPECT_FALSE(window->pause.get_sensitive());
  EXPECT_FALSE(window->keepAwake.get_sensitive());
  // The last section is the unnamed one.
  window->scrollTo(*window->sections().back().second);
  pump();
  ASSERT_TRUE(runMainLoopUntilPainted(*window, "the last section is drawn"));
  session.screenshot("settings-signed-out");
}

TEST_F(SettingsWindowTest, UnpairAsksInADialogFirst) {
  setPaired(true, "acme");
  signInTo("acme");
  auto window = makeWindow();
  window->unpair.clicked();
  pump();
  ASSERT_NE(window->confirmationDialog(), nullptr);
  ASSERT_TRUE(runMainLoopUntilPainted(*window->confirmationDialog(), "the question is drawn"));
  session.screenshot("settings-unpair-question");
  // Cancelling closes the dialog without any sign-out.
  window->confirmationDialog()->response(Gtk::RESPONSE_CANCEL);
  pump();
  EXPECT_EQ(window->confirmationDialog(), nullptr);
  EXPECT_EQ(runner->signOuts, 0);

  window->unpair.clicked();
  pump();
  ASSERT_NE(window->confirmationDialog(), nullptr);
  window->confirmationDialog()->response(Gtk::RESPONSE_ACCEPT);
  pump();
  EXPECT_EQ(runner->signOuts, 1);
  // The fake reports that the device is unpaired, and the window must then swap Unpair for Pair.
  setPaired(false);
  pump();
  EXPECT_TRUE(window->pairThisMac.is_visible());
  EXPECT_FALSE(window->unpair.is_visible());
}

// Start at login shows the entry that is really there; the shortcut switch
// shows the user's choice, with the reason beside it when the key cannot be
// taken, and still turns it off.
TEST_F(SettingsWindowTest, SwitchesShowWhatReallyHoldsAndTheShortcutKeepsTheChoice) {
  // The shortcut switch keeps the user's choice even though the key cannot be grabbed.
  quickCapture.grabFailure = "Another application holds Ctrl+Shift+F.";
  loginItem->failure = "Permission denied";
  auto window = makeWindow();
  window->hotKey.set_active(true);
  window->startAtLogin.set_active(true);
  pump();
  EXPECT_TRUE(window->hotKey.get_active());
  EXPECT_TRUE(quickCapture.isHotKeyEnabled());
  // The login item failed, so its switch falls back to off after exactly one change attempt.
  EXPECT_FALSE(window->startAtLogin.get_active());
  EXPECT_EQ(loginItem->changes, 1);
  ASSERT_TRUE(runMainLoopUntilPainted(*window, "the switches are drawn"));
  session.screenshot("settings-failed-switches");

  window->hotKey.set_active(false);
  pump();
  EXPECT_FALSE(window->hotKey.get_active());
  EXPECT_FALSE(quickCapture.isHotKeyEnabled());

  quickCapture.grabFailure.reset();
  window->hotKey.set_active(true);
  pump();
  EXPECT_TRUE(window->hotKey.get_active());
}

// Where no global shortcut can work, the switch goes and the command a
// shortcut of the desktop's own runs is offered, one click from the
// clipboard; once the desktop binds it, the command goes.
TEST_F(SettingsWindowTest, WithoutGlobalShortcutsTheCommandIsOfferedToCopy) {
  quickCapture.problem.set("This desktop offers no global shortcuts to applications.");
  // The unsupported phase hides the switch and shows the command to copy.
  quickCapture.status.set({HotKeyStatus::Phase::unsupported, "Super+Shift+."});
  auto window = makeWindow();
  pump();
  EXPECT_FALSE(window->hotKey.get_visible());
  ASSERT_TRUE(window->copyCommand.get_mapped());
  ASSERT_TRUE(runMainLoopUntilPainted(*window, "the command is drawn"));
  session.screenshot("settings-shortcut-command");
  window->copyCommand.clicked();
  const auto clipboard = Gtk::Clipboard::get();
  // Clipboard contents arrive asynchronously, so the test runs the main loop until text is
  // available.
  ASSERT_TRUE(runMainLoopUntil([&] { return clipboard->wait_is_text_available(); }, "the command is copied"));
  EXPECT_EQ(clipboard->wait_for_text(), "brivanta --action=quick-capture");

  quickCapture.problem.set(std::nullopt);
  quickCapture.status.set({HotKeyStatus::Phase::held, "Ctrl+Alt+Q"});
  window->hotKey.set_active(true);
  pump();
  EXPECT_TRUE(window->hotKey.get_visible());
  EXPECT_FALSE(window->copyCommand.get_mapped());
}

// Everything fits a 900-pixel screen: the form scrolls inside the window.
TEST_F(SettingsWindowTest, TheWindowFitsTheScreenAndTheFormScrolls) {
  setPaired(true, "acme");
  signInTo("beta");
  auto window = makeWindow({section("Folders"), section("Capabilities"), section("Chrome"), section("Deadlines")});
  const int screen = window->get_screen()->get_height();
  int width = 0;
  int height = 0;
  window->get_size(width, height);
  EXPECT_LE(height, screen);
  int minimum = 0;
  int natural = 0;
  window->get_preferred_height(minimum, natural);
  EXPECT_LE(minimum, screen);

  // The form is taller than the window and scrolls to its last section.
  auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(window->get_child());
  ASSERT_NE(scroller, nullptr);
  const auto rows = scroller->get_vadjustment();
  // An upper bound above the page size means the form is taller than its visible area.
  EXPECT_GT(rows->get_upper(), rows->get_page_size());
  window->scrollTo(*window->sections().back().second);
  pump();
  // A value above zero shows that scrollTo really moved the view.
  EXPECT_GT(rows->get_value(), 0);
}

}  // namespace
}  // namespace bv::test
