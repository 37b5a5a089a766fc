#include "app/settings/views/this_mac_settings_view.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/model/app/pairing_row.h"
#include "app/model/app/still_listed_notice.h"
#include "app/settings/icons/app_icon_store.h"
#include "app/settings/this_mac/settings_model_fixture.h"
#include "app/settings/views/run_deadlines_section.h"
#include "runner/runner_controller.h"
#include "support/gui/gtk_fixture.h"
#include "support/gui/widget_on_screen.h"
#include "support/scoped_locale.h"
#include "support/xvfb_server.h"
#include "ui/notice_label.h"

namespace bv::test {
namespace {

// The settings window over the form's fakes, on the toolkit's X server.
class SettingsWindowTest : public SettingsViewTest {
 protected:
  std::unique_ptr<ThisMacSettingsView> makeWindow(const SettingsSectionFactories& sections = {}) {
    auto made = std::make_unique<ThisMacSettingsView>(makeView(), icons, themeStore, sections);
    made->show();
    pump();
    return made;
  }

  // Runs the form's main-thread work, its background work and GTK's until
  // none of them has anything left.
  void pump() {
    for (bool more = true; more;) {
      settle();
      drainMainLoop();
      more = queue.drain() > 0 || !background.jobs.empty();
    }
  }

  struct NoIconApplying final : AppIconApplying {
    void setApplicationIcon(const std::optional<std::filesystem::path>&) override {}
  };

  const GuiSession& session = toolkitSession();
  NoIconApplying iconApplying;
  AppIconStore icons{defaults, queue, BV_APP_ICON_FOLDER, iconApplying};
};

// GDK's display on an X server of this `screen` ("1366x768x24"), open for
// the rest of the process: GTK 3 complains about its own settings when a
// display it drew on closes. The servers end with the process.
Glib::RefPtr<Gdk::Display> displayOfSize(const std::string& screen) {
  static auto* const opened =
      new std::map<std::string, std::pair<std::unique_ptr<XvfbServer>, Glib::RefPtr<Gdk::Display>>>;
  auto& [server, display] = (*opened)[screen];
  if (!server) {
    server = std::make_unique<XvfbServer>(screen);
    display = Gdk::Display::open(server->display());
  }
  return display;
}

// The label under `root` on screen that shows `text`, if one does.
Gtk::Label* mappedLabel(Gtk::Widget& root, const std::string& text) {
  if (auto* label = dynamic_cast<Gtk::Label*>(&root); label && label->get_mapped() && label->get_text() == text) {
    return label;
  }
  if (auto* container = dynamic_cast<Gtk::Container*>(&root)) {
    for (Gtk::Widget* child : container->get_children()) {
      if (auto* found = mappedLabel(*child, text)) return found;
    }
  }
  return nullptr;
}

SettingsSectionFactories::Factory section(const std::string& name) {
  return [name] {
    auto widget = std::make_unique<Gtk::Frame>(name);
    widget->set_name(name);
    widget->add(*Gtk::make_managed<Gtk::Label>("Made elsewhere"));
    widget->show_all();
    return widget;
  };
}

TEST_F(SettingsWindowTest, EachSectionInItsPlaceOnScreen) {
  setPaired(true, "acme");
  signInTo("beta");
  keepAwake.line.set("Keeping this computer awake while charging.");
  owner->reason = "Confirming captures needs polkit, which isn’t answering on this computer.";
  auto window = makeWindow({section("Folders"), section("Capabilities"), section("Chrome"), section("Deadlines")});

  std::vector<std::string> order;
  for (const auto& [name, widget] : window->sections()) order.push_back(name);
  const std::vector<std::string> expected{"This computer", "Quick Capture", "Folders",    "Capabilities", "Chrome",
                                          "Privacy",       "Calendar",      "Appearance", "App icon",     ""};
  EXPECT_EQ(order, expected);
  EXPECT_TRUE(window->switchWorkspace.is_visible());
  EXPECT_TRUE(window->switchWorkspace.get_sensitive());
  EXPECT_FALSE(window->pairThisMac.is_visible());
  EXPECT_FALSE(window->requireDeviceAuth.get_sensitive());

  int index = 0;
  for (const auto& [name, widget] : window->sections()) {
    window->scrollTo(*widget);
    pump();
    ASSERT_TRUE(runMainLoopUntilPainted(*window, "the section is drawn")) << name;
    session.screenshot("settings-section-" + std::to_string(++index) + (name.empty() ? "" : "-" + name));
  }
}

TEST_F(SettingsWindowTest, EmptyFactoriesLeaveTheirSectionsOutAndASignedOutFormKeepsOnlyTheBrowser) {
  reachWelcome();
  auto window = makeWindow();
  std::vector<std::string> order;
  for (const auto& [name, widget] : window->sections()) order.push_back(name);
  const std::vector<std::string> expected{"This computer", "Quick Capture", "Privacy", "Appearance", "App icon", ""};
  EXPECT_EQ(order, expected);
  EXPECT_FALSE(window->pairThisMac.is_visible());
  EXPECT_FALSE(window->unpair.is_visible());
  EXPECT_FALSE(window->signOut.is_visible());
  EXPECT_FALSE(window->openMacSetupGuide.is_visible());
  EXPECT_TRUE(window->openInBrowser.is_visible());
  EXPECT_FALSE(window->pause.get_sensitive());
  EXPECT_FALSE(window->keepAwake.get_sensitive());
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
  setPaired(false);
  pump();
  EXPECT_TRUE(window->pairThisMac.is_visible());
  EXPECT_FALSE(window->unpair.is_visible());
}

// The switch question names the workspace on screen by its name where the
// app knows it, else by its slug, in the dialog as the user reads it.
TEST_F(SettingsWindowTest, TheSwitchQuestionNamesTheWorkspaceOnScreen) {
  setPaired(true, "acme");
  signInTo("beta");
  for (const std::optional<std::string>& name :
       {std::optional<std::string>("Beta GmbH"), std::optional<std::string>()}) {
    SCOPED_TRACE(name.value_or("no name"));
    const auto names = [&name](const std::string& slug) {
      return slug == "beta" ? name : std::optional<std::string>();
    };
    auto window = std::make_unique<ThisMacSettingsView>(makeView(names), icons, themeStore, SettingsSectionFactories{});
    window->show();
    pump();
    window->switchWorkspace.clicked();
    pump();
    ASSERT_NE(window->confirmationDialog(), nullptr);
    ASSERT_TRUE(runMainLoopUntilPainted(*window->confirmationDialog(), "the question is drawn"));
    const std::string text = window->confirmationDialog()->property_secondary_text().get_value();
    // Which workspace is left, and which is paired next; never a slug for the second.
    EXPECT_NE(text.find("from “acme”"), std::string::npos) << text;
    const std::string next = name ? "“" + *name + "”, the workspace on screen."
                                  : "the workspace on screen, which this computer hasn’t been paired with before.";
    EXPECT_NE(text.find(next), std::string::npos) << text;
    EXPECT_EQ(text.find("beta"), std::string::npos) << text;
    if (name) session.screenshot("settings-switch-question");
    window->confirmationDialog()->response(Gtk::RESPONSE_CANCEL);
    pump();
    window.reset();
    drainMainLoop();
  }
}

// Start at login shows the entry that is really there; the shortcut switch
// shows the user's choice, with the reason beside it when the key cannot be
// taken, and still turns it off.
TEST_F(SettingsWindowTest, SwitchesShowWhatReallyHoldsAndTheShortcutKeepsTheChoice) {
  quickCapture.grabFailure = "Another application holds Ctrl+Shift+F.";
  loginItem->failure = "Permission denied";
  auto window = makeWindow();
  window->hotKey.set_active(true);
  window->startAtLogin.set_active(true);
  pump();
  EXPECT_TRUE(window->hotKey.get_active());
  EXPECT_TRUE(quickCapture.isHotKeyEnabled());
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
  quickCapture.status.set({HotKeyStatus::Phase::unsupported, "Super+Shift+."});
  auto window = makeWindow();
  pump();
  EXPECT_FALSE(window->hotKey.get_visible());
  ASSERT_TRUE(window->copyCommand.get_mapped());
  ASSERT_TRUE(runMainLoopUntilPainted(*window, "the command is drawn"));
  session.screenshot("settings-shortcut-command");
  // The way things are here, with what to do instead: guidance, not an error.
  Gtk::Label* why = mappedLabel(*window, "This desktop offers no global shortcuts to applications.");
  ASSERT_NE(why, nullptr);
  EXPECT_FALSE(why->get_style_context()->has_class("bv-error"));
  // The command breaks only between its words, and gains no hyphen.
  Gtk::Label* command = mappedLabel(*window, "brivanta --action=quick-capture");
  ASSERT_NE(command, nullptr);
  const std::string commandText = command->get_text();
  auto line = command->get_layout()->get_iter();
  do {
    const int start = line.get_index();
    if (start > 0) {
      EXPECT_EQ(commandText[static_cast<std::size_t>(start) - 1], ' ') << "a line starts at " << start;
    }
  } while (line.next_line());
  window->copyCommand.clicked();
  const auto clipboard = Gtk::Clipboard::get();
  ASSERT_TRUE(runMainLoopUntil([&] { return clipboard->wait_is_text_available(); }, "the command is copied"));
  EXPECT_EQ(clipboard->wait_for_text(), "brivanta --action=quick-capture");

  quickCapture.problem.set(std::nullopt);
  quickCapture.status.set({HotKeyStatus::Phase::held, "Ctrl+Alt+Q"});
  window->hotKey.set_active(true);
  pump();
  EXPECT_TRUE(window->hotKey.get_visible());
  EXPECT_FALSE(window->copyCommand.get_mapped());
}

// The mouse wheel over a closed choice (keep awake, the calendar for
// deadlines, theme, mode) scrolls the form as over any other row: the
// setting stays what the user picked.
TEST_F(SettingsWindowTest, TheWheelOverAChoiceScrollsTheFormAndChangesNothing) {
  setPaired(true, "acme");
  signInTo("beta");
  NullCaptureInbox inbox(queue);
  defaults.setString(RunDeadlinesModel::kCalendarKey, "home");
  const auto calendar = [&]() -> std::unique_ptr<Gtk::Widget> {
    return makeRunDeadlinesSection({
        .queue = queue,
        .background = background,
        .inbox = inbox,
        .defaults = defaults,
        .isPaired = [] { return true; },
        .fetchDeadline = [](const std::string&, std::stop_token) { return std::optional<std::string>(); },
        .addToCalendar = [](const RunDeadlineEvent&, std::stop_token) { return std::string(); },
        .isInCalendar = {},
        .serverOrigin = "https://brivanta.example",
        .pairedWorkspaceSlug = [] { return std::optional<std::string>(); },
        .workspaceSlug = [] { return std::optional<std::string>(); },
        .formatDate = {},
        .calendars =
            [](std::stop_token) {
              return DeadlineCalendars{{{"home", "Home"}, {"work", "Work"}}, std::nullopt};
            },
    });
  };
  auto window = makeWindow({section("Folders"), section("Capabilities"), section("Chrome"), calendar});
  Gtk::ComboBox* calendarChoice = nullptr;
  for (const auto& [name, widget] : window->sections()) {
    if (name != "Calendar") continue;
    const std::function<void(Gtk::Widget&)> look = [&](Gtk::Widget& part) {
      if (auto* found = dynamic_cast<Gtk::ComboBox*>(&part)) calendarChoice = found;
      if (auto* container = dynamic_cast<Gtk::Container*>(&part)) {
        for (Gtk::Widget* child : container->get_children()) look(*child);
      }
    };
    look(*widget);
  }
  ASSERT_NE(calendarChoice, nullptr);
  ASSERT_TRUE(runMainLoopUntil(
      [&] {
        pump();
        return calendarChoice->get_mapped() && calendarChoice->get_active_row_number() == 0;
      },
      "the calendars are listed"));
  auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(window->get_child());
  ASSERT_NE(scroller, nullptr);
  const auto page = scroller->get_vadjustment();
  struct Choice {
    const char* name;
    Gtk::ComboBox* widget;
  };
  const Choice choices[] = {{"keep awake", &window->keepAwake},
                            {"calendar", calendarChoice},
                            {"theme", &window->theme},
                            {"mode", &window->mode}};
  const auto settings = [&] {
    return std::tuple(keepAwake.currentMode.get(), defaults.string(RunDeadlinesModel::kCalendarKey),
                      themeStore.effectiveModePreference(), window->theme.get_active_row_number());
  };
  const auto before = settings();
  for (const Choice& choice : choices) {
    SCOPED_TRACE(choice.name);
    window->scrollTo(*choice.widget);
    pump();
    ASSERT_TRUE(runMainLoopUntilPainted(*window, "the choice is drawn"));
    const int shown = choice.widget->get_active_row_number();
    const double at = page->get_value();
    // Up where the form can go up, else down: either way the page moves.
    const unsigned wheel = at > 0 ? 4 : 5;
    const auto [x, y] = middleOf(*choice.widget);
    clickAt(session.display(), x, y, wheel);
    ASSERT_TRUE(runMainLoopUntil([&] { return page->get_value() != at; }, "the form scrolls"));
    pump();
    EXPECT_EQ(choice.widget->get_active_row_number(), shown);
    EXPECT_EQ(settings(), before);
  }
}

// The window fits the session's 1280×900 screen and those of small laptops,
// 1280×800 and 1366×768 (X servers of this test's), with room left for its
// frame and the desktop's panels; the form scrolls inside to its last
// section.
TEST_F(SettingsWindowTest, TheWindowFitsSmallScreensAndTheFormScrolls) {
  setPaired(true, "acme");
  signInTo("beta");
  std::vector<Glib::RefPtr<Gdk::Screen>> screens = {Gdk::Screen::get_default()};
  for (const char* size : {"1280x800x24", "1366x768x24"}) {
    const auto display = displayOfSize(size);
    ASSERT_TRUE(display) << size;
    screens.push_back(display->get_default_screen());
  }
  for (const auto& screen : screens) {
    const int screenHeight = screen->get_height();
    SCOPED_TRACE(std::to_string(screen->get_width()) + "x" + std::to_string(screenHeight));
    auto window = std::make_unique<ThisMacSettingsView>(
        makeView(), icons, themeStore,
        SettingsSectionFactories{section("Folders"), section("Capabilities"), section("Chrome"), section("Deadlines")});
    window->set_screen(screen);
    window->show();
    pump();
    ASSERT_TRUE(runMainLoopUntilPainted(*window, "the window is drawn"));
    int x = 0;
    int y = 0;
    window->get_window()->get_origin(x, y);
    const int height = window->get_allocated_height();
    EXPECT_LE(height, screenHeight - ThisMacSettingsView::kScreenAllowance);
    EXPECT_GE(y, 0);
    EXPECT_LE(y + height, screenHeight);
    int minimum = 0;
    int natural = 0;
    window->get_preferred_height(minimum, natural);
    EXPECT_LE(minimum, height);

    // The form is taller than the window and scrolls to its last section,
    // whose buttons are then inside the window.
    auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(window->get_child());
    ASSERT_NE(scroller, nullptr);
    const auto rows = scroller->get_vadjustment();
    EXPECT_GT(rows->get_upper(), rows->get_page_size());
    window->scrollTo(*window->sections().back().second);
    pump();
    ASSERT_TRUE(runMainLoopUntilPainted(*window, "the last section is drawn"));
    EXPECT_GT(rows->get_value(), 0);
    int buttonX = 0;
    int buttonY = 0;
    ASSERT_TRUE(window->signOut.translate_coordinates(*window, 0, 0, buttonX, buttonY));
    EXPECT_GE(buttonY, 0);
    EXPECT_LE(buttonY + window->signOut.get_allocated_height(), height);
    if (screen == Gdk::Screen::get_default()) session.screenshot("settings-on-1280x900");
    window.reset();
    drainMainLoop();
  }
}

// The pairing line keeps its room while its messages come and go (what the
// browser step waits for, the user's own Cancel, a failure): the rows under
// it stay where they are. The Cancel is told in the secondary colour, a
// failure in red.
TEST_F(SettingsWindowTest, MessagesComeAndGoWithoutMovingTheRowsUnderThem) {
  // Each click here is one of its own, however quickly the next follows.
  GtkSettings* settings = gtk_settings_get_default();
  int doubleClick = 0;
  g_object_get(settings, "gtk-double-click-time", &doubleClick, nullptr);
  g_object_set(settings, "gtk-double-click-time", 0, nullptr);
  // Asked before: signing in starts no pairing of its own.
  defaults.setBool(std::string("BvMacPairingPrompt.v1.") + kOrigin + "/acme", true);
  signInTo("acme");
  auto window = makeWindow();
  ASSERT_TRUE(runMainLoopUntilPainted(*window, "the form is drawn"));
  const auto rowUnder = [&] {
    int x = 0;
    int y = 0;
    EXPECT_TRUE(window->pause.translate_coordinates(*window, 0, 0, x, y));
    return y;
  };
  const auto line = [&]() -> Gtk::Label* {
    Gtk::Label* found = nullptr;
    const std::function<void(Gtk::Widget&)> look = [&](Gtk::Widget& widget) {
      if (auto* label = dynamic_cast<NoticeLabel*>(&widget); label && label->get_mapped() && !found) found = label;
      if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
        for (Gtk::Widget* child : container->get_children()) look(*child);
      }
    };
    look(*window);
    return found;
  };
  ASSERT_TRUE(window->pairThisMac.get_mapped());
  EXPECT_EQ(line(), nullptr);
  const int before = rowUnder();

  window->pairThisMac.clicked();
  pump();  // the browser step waits
  ASSERT_TRUE(runMainLoopUntilPainted(*window, "the wait is drawn"));
  ASSERT_NE(line(), nullptr);
  EXPECT_EQ(line()->get_text(), std::string(kPairingInBrowserLine));
  EXPECT_EQ(rowUnder(), before);

  window->cancelPairing.clicked();
  pump();
  ASSERT_TRUE(runMainLoopUntilPainted(*window, "the cancel is drawn"));
  ASSERT_NE(line(), nullptr);
  EXPECT_EQ(line()->get_text(), "Browser approval was cancelled.");
  EXPECT_FALSE(line()->get_style_context()->has_class("bv-error"));
  EXPECT_TRUE(line()->get_style_context()->has_class("bv-secondary"));
  EXPECT_EQ(rowUnder(), before);
  session.screenshot("settings-pairing-cancelled");

  window->pairThisMac.clicked();
  pump();
  model->authSessionEnded(std::nullopt);
  pump();
  ASSERT_TRUE(runMainLoopUntilPainted(*window, "the failure is drawn"));
  ASSERT_NE(line(), nullptr);
  EXPECT_EQ(line()->get_text(), "Pairing didn't complete.");
  EXPECT_TRUE(line()->get_style_context()->has_class("bv-error"));
  EXPECT_EQ(rowUnder(), before);
  g_object_set(settings, "gtk-double-click-time", doubleClick, nullptr);
}

// Every other message of the form keeps its room too, in the colours and
// sizes it is drawn with and at its longest: the rows under it stay where
// they are when it comes and when it goes.
TEST_F(SettingsWindowTest, EveryMessageKeepsItsRoomSoTheRowsUnderItStay) {
  using Window = ThisMacSettingsView;
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::function<void(Window&)> come;
    // None: the message stays.
    std::function<void(Window&)> go;
    std::function<Gtk::Widget&(Window&)> under;
    std::string text;
    // The message comes with the window's first answers (polkit's).
    bool comesAtOpening = false;
  };
  const auto pairedHere = [this] {
    setPaired(true, "acme");
    signInTo("acme");
  };
  const std::string signOutWaits(RunnerController::kSignOutKeyringLockedMessage);
  Observable<std::optional<ListedDevice>> listed{queue, std::nullopt};
  // Paired, the pairing question asked before: Unpair only unpairs.
  const auto pairedToUnpair = [&] {
    model->followSignOut(signOutState);
    model->followDeviceStillListed(listed, [](const std::string&) {});
    defaults.setBool(std::string("BvMacPairingPrompt.v1.") + kOrigin + "/acme", true);
    pairedHere();
  };
  // Unpair, confirmed; `revoked`: the server heard it, else the workspace
  // still lists this computer.
  const auto unpairs = [&](Window& w, bool revoked) {
    w.unpair.clicked();
    pump();
    ASSERT_NE(w.confirmationDialog(), nullptr);
    w.confirmationDialog()->response(Gtk::RESPONSE_ACCEPT);
    pump();
    if (!revoked) listed.set(listedDevice("acme", kOrigin));
    signOutState.set(SignOutState::signedOut(revoked));
    setPaired(false);
  };
  // A sign-out the locked keyring keeps waiting.
  const auto pairedWithKeyringLocked = [&] {
    model->followSignOut(signOutState);
    keyring.set(KeyringState::locked);
    pairedHere();
  };
  const auto signsOutIntoTheLockedKeyring = [&](Window& w) {
    w.signOut.clicked();
    pump();
    signOutState.set(SignOutState::of(SignOutState::Kind::keyringLocked, signOutWaits));
  };
  const Case cases[] = {
      {"an unpairing: the pairing rows in place of the paired ones",
       pairedToUnpair,
       [&](Window& w) { unpairs(w, true); },
       {},
       [](Window& w) -> Gtk::Widget& { return w.pause; },
       std::string(kPairThisMacTitle)},
      {"an unpairing the server didn't hear: the revoke waits and says so", pairedToUnpair,
       [&](Window& w) { unpairs(w, false); }, [&](Window&) { listed.set(std::nullopt); },
       [](Window& w) -> Gtk::Widget& { return w.pause; }, std::string(kStillListedLine)},
      {"an unpairing that left the secrets stored", pairedHere,
       [this](Window&) { settingsRunner.failure.set(std::string(RunnerController::kSignOutFailedMessage)); },
       [this](Window&) { settingsRunner.failure.set(std::nullopt); }, [](Window& w) -> Gtk::Widget& { return w.pause; },
       std::string(RunnerController::kSignOutFailedMessage)},
      {"the pause switch while a sign-out waits, said under it", pairedWithKeyringLocked, signsOutIntoTheLockedKeyring,
       [&](Window&) {
         defaults.remove(AppModel::kSignOutPendingKey);
         signOutState.set(SignOutState{});
       },
       [](Window& w) -> Gtk::Widget& { return w.keepAwake; }, AppModel::kPauseWaitsForSignOut},
      {"a sign-out that waits for the keyring, its buttons beside it", pairedWithKeyringLocked,
       signsOutIntoTheLockedKeyring, [this](Window&) { signOutState.set(SignOutState{}); },
       [](Window& w) -> Gtk::Widget& { return w.pause; }, signOutWaits},
      {"the keep-awake status", pairedHere,
       [this](Window&) { keepAwake.line.set("Waiting to hold — the desktop didn't grant the request."); },
       [this](Window&) { keepAwake.line.set(""); }, [](Window& w) -> Gtk::Widget& { return w.startAtLogin; },
       "Waiting to hold — the desktop didn't grant the request."},
      {"start at login that failed",
       {},
       [this](Window& w) {
         loginItem->failure = "Couldn’t write /home/ada/.config/autostart/com.brivanta.mac.desktop: Permission denied";
         w.startAtLogin.set_active(true);
       },
       [this](Window& w) {
         loginItem->failure.reset();
         w.startAtLogin.set_active(true);
       },
       [](Window& w) -> Gtk::Widget& { return w.hotKey; },
       "Couldn’t write /home/ada/.config/autostart/com.brivanta.mac.desktop: Permission denied"},
      {"a shortcut another program holds",
       {},
       [this](Window& w) {
         quickCapture.grabFailure = "Super+Shift+. is already taken by another application.";
         w.hotKey.set_active(true);
       },
       [](Window& w) { w.hotKey.set_active(false); },
       [](Window& w) -> Gtk::Widget& { return w.openQuickCapture; },
       "Super+Shift+. is already taken by another application."},
      {"owner confirmation that cannot work here",
       [this] {
         owner->reason = "Confirming captures needs Brivanta’s polkit action, which isn’t installed on this computer.";
       },
       [this](Window&) { pump(); },
       {},
       [](Window& w) -> Gtk::Widget& { return w.theme; },
       "Confirming captures needs Brivanta’s polkit action, which isn’t installed on this computer.",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.arrange) c.arrange();
    auto window = std::make_unique<Window>(makeView(), icons, themeStore, SettingsSectionFactories{});
    window->show();
    if (!c.comesAtOpening) pump();
    ASSERT_TRUE(runMainLoopUntilPainted(*window, "the form is drawn"));
    // Measured in the form, whatever it is scrolled to.
    Gtk::Widget& top = *window->sections().front().second;
    const auto rowUnder = [&] {
      int x = 0;
      int y = 0;
      EXPECT_TRUE(c.under(*window).translate_coordinates(top, 0, 0, x, y));
      return y;
    };
    const auto shown = [&] {
      bool found = false;
      const std::function<void(Gtk::Widget&)> look = [&](Gtk::Widget& widget) {
        if (auto* label = dynamic_cast<Gtk::Label*>(&widget); label && label->get_mapped()) {
          found = found || label->get_text() == c.text;
        }
        if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
          for (Gtk::Widget* child : container->get_children()) look(*child);
        }
      };
      look(*window);
      return found;
    };
    EXPECT_FALSE(shown());
    const int before = rowUnder();

    c.come(*window);
    pump();
    ASSERT_TRUE(runMainLoopUntilPainted(*window, "the message is drawn"));
    EXPECT_TRUE(shown());
    EXPECT_EQ(rowUnder(), before);
    if (c.go) {
      c.go(*window);
      pump();
      ASSERT_TRUE(runMainLoopUntilPainted(*window, "the message is gone"));
      EXPECT_FALSE(shown());
      EXPECT_EQ(rowUnder(), before);
    }
    window.reset();
    drainMainLoop();
  }
}

// Signed out, a revoke that waited goes through: its notice and its button
// go, their room stays while the window is open, so the rows under them
// stay where they were; opened again, the form is as compact as its content.
TEST_F(SettingsWindowTest, ARevokeThatGoesThroughWhileSignedOutLeavesTheRowsUnderItWhereTheyWere) {
  Observable<std::optional<ListedDevice>> listed{
      queue, ListedDevice{.slot = "d1", .workspaceSlug = "acme", .origin = kOrigin}};
  model->followDeviceStillListed(listed, [](const std::string&) {});
  reachWelcome();
  auto window = makeWindow();
  ASSERT_TRUE(runMainLoopUntilPainted(*window, "the form is drawn"));
  ASSERT_TRUE(window->openDevicesPage.get_mapped());
  Gtk::Widget& top = *window->sections().front().second;
  const auto pauseAt = [&] {
    int x = 0;
    int y = 0;
    EXPECT_TRUE(window->pause.translate_coordinates(top, 0, 0, x, y));
    return y;
  };
  const int before = pauseAt();

  listed.set(std::nullopt);
  pump();
  ASSERT_TRUE(runMainLoopUntilPainted(*window, "the notice is gone"));
  EXPECT_FALSE(window->openDevicesPage.get_mapped());
  EXPECT_EQ(pauseAt(), before);
  session.screenshot("settings-revoke-went-through-signed-out");

  window->hide();
  pump();
  window->show();
  pump();
  ASSERT_TRUE(runMainLoopUntilPainted(*window, "the form is drawn again"));
  EXPECT_LT(pauseAt(), before);
}

// A workspace that still lists this computer: its notice and, under it,
// "Open Devices Page" and "Dismiss" wrap within the form, so the window
// keeps its width and the rows under them keep their places as the notice
// comes, whichever state it comes in and in either locale.
TEST_F(SettingsWindowTest, ADeviceStillListedKeepsTheWindowsWidthAndTheRowsUnderIt) {
  using Window = ThisMacSettingsView;
  using Rows = std::vector<Gtk::Widget*>;
  Observable<std::optional<ListedDevice>> listed{queue, std::nullopt};
  model->followSignOut(signOutState);
  model->followDeviceStillListed(listed, [](const std::string&) {});
  // Asked before: signing in starts no pairing of its own.
  defaults.setBool(std::string("BvMacPairingPrompt.v1.") + kOrigin + "/acme", true);
  const auto pairedHere = [this] {
    setPaired(true, "acme");
    signInTo("acme");
  };
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::function<void()> come;
    // The rows that stay; those further down follow the pause switch's
    // reason, whose room is kept only while this computer is paired.
    std::function<Rows(Window&)> staying;
  };
  const Case cases[] = {
      {"signed in and unpaired, \"Pair this computer…\" offered",
       [&] {
         setPaired(false);
         signInTo("acme");
       },
       [&] { listed.set(listedDevice("acme", kOrigin)); },
       [](Window& w) {
         return Rows{&w.pause, &w.keepAwake, &w.startAtLogin, &w.theme};
       }},
      {"unpaired while the server is away", pairedHere,
       [&] {
         listed.set(listedDevice("acme", kOrigin));
         setPaired(false);
       },
       [](Window& w) { return Rows{&w.pause}; }},
      {"signed out while the server is away", pairedHere,
       [&] {
         model->signOut();
         pump();
         listed.set(listedDevice("acme", kOrigin));
         signOutState.set(SignOutState::signedOut(false));
         setPaired(false);
       },
       [](Window& w) { return Rows{&w.pause}; }},
  };
  for (const char* locale : {kPeriodDecimalLocale, kCommaDecimalLocale}) {
    ScopedLocale inLocale(locale);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(locale) + ": " + c.name);
      listed.set(std::nullopt);
      signOutState.set(SignOutState{});
      pump();
      c.arrange();
      auto window = std::make_unique<Window>(makeView(), icons, themeStore, SettingsSectionFactories{});
      window->show();
      pump();
      ASSERT_TRUE(runMainLoopUntilPainted(*window, "the form is drawn"));
      // Measured in the form, whatever it is scrolled to.
      Gtk::Widget& top = *window->sections().front().second;
      const auto places = [&] {
        std::vector<std::pair<int, int>> out;
        for (Gtk::Widget* row : c.staying(*window)) {
          int x = 0;
          int y = 0;
          EXPECT_TRUE(row->translate_coordinates(top, 0, 0, x, y));
          out.emplace_back(x, y);
        }
        return out;
      };
      const int width = window->get_width();
      const auto before = places();
      EXPECT_FALSE(window->openDevicesPage.get_mapped());

      c.come();
      pump();
      ASSERT_TRUE(runMainLoopUntil(
          [&] { return window->openDevicesPage.get_mapped() && window->dismissStillListed.get_mapped(); },
          "the notice's buttons show"));
      ASSERT_TRUE(runMainLoopUntilPainted(*window, "the notice is drawn"));
      EXPECT_NE(mappedLabel(*window, stillListedLine(listedDevice("acme", kOrigin))), nullptr);
      // Nothing asks for more width than the window had.
      int minimum = 0;
      int natural = 0;
      window->get_preferred_width(minimum, natural);
      EXPECT_LE(minimum, width);
      EXPECT_EQ(window->get_width(), width);
      EXPECT_EQ(places(), before);
      // Both buttons inside the form, "Open Devices Page" first.
      const auto right = [&](Gtk::Widget& button) {
        int x = 0;
        int y = 0;
        EXPECT_TRUE(button.translate_coordinates(top, button.get_allocated_width(), 0, x, y));
        return x;
      };
      EXPECT_LE(right(window->dismissStillListed), top.get_allocated_width());
      EXPECT_LT(right(window->openDevicesPage), right(window->dismissStillListed));
      session.screenshot(std::string("settings-device-still-listed-") + locale + "-" + std::to_string(&c - cases));
      window.reset();
      drainMainLoop();
    }
  }
}

// A sign-out that waits for the keyring: its sentence, and beside it
// "Unlock…" and "Sign out", in the first section, not at the form's end.
TEST_F(SettingsWindowTest, AWaitingSignOutHasItsButtonsBesideItsSentence) {
  model->followSignOut(signOutState);
  keyring.set(KeyringState::locked);
  setPaired(true, "acme");
  signInTo("acme");
  auto window = makeWindow();
  window->signOut.clicked();
  pump();
  const std::string sentence = "Signing out waits for your keyring. Unlock it to finish.";
  signOutState.set(SignOutState::of(SignOutState::Kind::keyringLocked, sentence));
  pump();
  ASSERT_TRUE(runMainLoopUntilPainted(*window, "the waiting sign-out is drawn"));
  ASSERT_TRUE(window->retrySignOut.get_mapped());
  EXPECT_EQ(window->retrySignOut.get_label(), "Sign out");
  EXPECT_TRUE(window->unlockKeyring.get_mapped());
  EXPECT_FALSE(window->signOut.get_mapped());
  // Beside the sentence: in the same row, level with it.
  auto* row = window->retrySignOut.get_parent();
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(window->unlockKeyring.get_parent(), row);
  bool sentenceThere = false;
  for (Gtk::Widget* child : dynamic_cast<Gtk::Container*>(row)->get_children()) {
    if (auto* label = dynamic_cast<Gtk::Label*>(child); label && label->get_mapped() && label->get_text() == sentence) {
      sentenceThere = true;
    }
  }
  EXPECT_TRUE(sentenceThere);
  session.screenshot("settings-sign-out-waits");
  const int before = runner->signOuts;
  window->retrySignOut.clicked();
  pump();
  EXPECT_GT(runner->signOuts, before);
}

}  // namespace
}  // namespace bv::test
