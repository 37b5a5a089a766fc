// The computer-use panel on a display of the test's own, with an
// accessibility bus and a target window in a program of its own. GTK starts
// once for the binary, on that display.
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "computeruse/gui/accessibility_session.h"
#include "computeruse/live_computer_use_backend.h"
#include "computeruse/views/computer_use_hud_controller.h"
#include "platform/linux/atspi/atspi_accessibility_service.h"
#include "platform/linux/atspi/atspi_element.h"
#include "platform/linux/glib/glib_main_queue.h"
#include "platform/linux/x11/xinput_kill_switch.h"
#include "support/gtk/main_loop.h"
#include "support/gui/widget_on_screen.h"
#include "support/x_window_list.h"

using namespace bv;

namespace {

// Where the target window sits: the top left corner, away from the
// centred panel. Without a window manager the keys go under the pointer.
constexpr int kTargetX = 100;
constexpr int kTargetY = 60;

test::AccessibilitySession* session = nullptr;

class HUDEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!test::accessibilityUnavailableReason().empty()) return;
    session_ = std::make_unique<test::AccessibilitySession>();
    session_->setEnabled(true);
    setenv("DISPLAY", session_->gui().display().c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("XDG_SESSION_TYPE");
    // This process is the app: it is left off the accessibility bus.
    setenv("NO_AT_BRIDGE", "1", 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "GTK cannot open the display";
    Gtk::Main::init_gtkmm_internals();
    session = session_.get();
  }
  void TearDown() override {
    session = nullptr;
    session_.reset();
  }

 private:
  std::unique_ptr<test::AccessibilitySession> session_;
};

[[maybe_unused]] ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new HUDEnvironment);

class HUDOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto reason = test::accessibilityUnavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
    ASSERT_TRUE(session);
    target = session->startTarget({});
    controller = ComputerUseController::create(queue, std::make_unique<LiveComputerUseBackend>(atspi), systemClock());
    model = ComputerUseHUDModel::create(queue, *controller, &keys, static_cast<std::int32_t>(getpid()));
    hud = std::make_unique<ComputerUseHUDController>(*model);
  }
  void TearDown() override {
    hud.reset();
    model.reset();
    controller.reset();
    test::drainMainLoop();
  }

  const HUDContent& shown() { return hud->panel()->shownContent(); }

  // Shows the panel and waits until the process is in its picker: once the
  // accessibility bus lists it, one refresh of the panel's list shows it.
  void showWith(pid_t pid) {
    hud->show();
    const auto listed = [pid](const std::vector<RunningAppChoice>& apps) {
      return std::any_of(apps.begin(), apps.end(), [pid](const RunningAppChoice& app) { return app.pid == pid; });
    };
    ASSERT_TRUE(test::runMainLoopUntil([&] { return listed(atspi->runningApplications({})); },
                                       "the target is on the accessibility bus"));
    model->refreshApps();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return listed(shown().apps); }, "the target reaches the picker"));
  }

  // Arms a session for the target from the panel.
  void armTarget() {
    model->select(target);
    model->armSelected();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return shown().showsStop && model->globalKillSwitchInstalled(); },
                                       "the session is armed with its kill switch"))
        << shown().status << " / " << shown().errorText.value_or("");
  }

  GLibMainQueue queue;
  XInputKillSwitch keys{queue};
  // The panel's own service: what it saw become active is what observing reads.
  std::shared_ptr<AtspiAccessibilityService> atspi = std::make_shared<AtspiAccessibilityService>();
  pid_t target = -1;
  std::shared_ptr<ComputerUseController> controller;
  std::shared_ptr<ComputerUseHUDModel> model;
  std::unique_ptr<ComputerUseHUDController> hud;
};

}  // namespace

// Another program destroys the panel's window (any X client may): showing
// the panel again makes a new window, on screen and drawn from the same
// model, and the app goes on.
TEST_F(HUDOnScreen, AWindowAnotherProgramDestroyedIsMadeAnew) {
  showWith(target);
  const auto onScreen = [&] {
    return test::viewableWindowSizes(session->gui().display(), kHUDTitle) == std::vector<std::string>{"340x380"};
  };
  ASSERT_TRUE(test::runMainLoopUntil(onScreen, "the panel is on screen"));
  // The panel's window as the server lists it.
  const auto panelWindow = [&] {
    xcb_window_t found = 0;
    for (const test::XWindowSeen& window : test::listXWindows(session->gui().display())) {
      if (window.viewable && window.name == kHUDTitle) found = window.id;
    }
    return found;
  };
  const xcb_window_t destroyed = panelWindow();
  ASSERT_NE(destroyed, 0u);
  // Another client of the display, as any program may be.
  xcb_connection_t* other = xcb_connect(session->gui().display().c_str(), nullptr);
  ASSERT_EQ(xcb_connection_has_error(other), 0);
  xcb_generic_error_t* error = xcb_request_check(other, xcb_destroy_window_checked(other, destroyed));
  EXPECT_EQ(error, nullptr);
  free(error);
  xcb_disconnect(other);
  ASSERT_TRUE(test::runMainLoopUntil([&] { return hud->panelLost(); }, "the app hears its window is gone"));
  EXPECT_TRUE(test::viewableWindowSizes(session->gui().display(), kHUDTitle).empty());

  for (int again = 0; again < 2; ++again) {
    hud->show();
    ASSERT_TRUE(test::runMainLoopUntil(onScreen, "the panel is on screen again"));
    EXPECT_FALSE(hud->panelLost());
    EXPECT_NE(panelWindow(), destroyed);
  }
  ASSERT_TRUE(test::runMainLoopUntilPainted(*hud->panel(), "the new panel is drawn"));
  EXPECT_EQ(shown().status, "Status: Disarmed");
  EXPECT_TRUE(std::any_of(shown().apps.begin(), shown().apps.end(),
                          [&](const RunningAppChoice& app) { return app.pid == target; }));
}

TEST_F(HUDOnScreen, ObserveArmAndEveryWayASessionEnds) {
  showWith(target);
  EXPECT_EQ(shown().status, "Status: Disarmed");

  model->select(target);
  model->observeSelected();
  ASSERT_TRUE(test::runMainLoopUntil([&] { return shown().observed.has_value(); }, "the target is observed"))
      << shown().errorText.value_or("");
  EXPECT_EQ(shown().observed, "Observed: a11y_target_window \u2014 Brivanta Target");
  EXPECT_EQ(shown().nodes->find("Secure fields redacted: 1"), shown().nodes->size() - 25);

  // Escape while another window has the keyboard.
  armTarget();
  EXPECT_EQ(shown().statusDetail, "Armed for a11y_target_window");
  ASSERT_TRUE(test::runMainLoopUntil(
      [&] {
        return test::viewableWindowSizes(session->gui().display(), kHUDTitle) == std::vector<std::string>{"340x380"};
      },
      "the panel is on screen at its size"));
  EXPECT_EQ(test::viewableWindowSizes(session->gui().display(), kHUDTitle), std::vector<std::string>{"340x380"});
  ASSERT_TRUE(test::runMainLoopUntilPainted(*hud->panel(), "the panel is drawn"));
  session->gui().screenshot("computer-use-hud-armed");
  test::pressKeys(session->gui().display(), kTargetX, kTargetY, {"Escape"});
  ASSERT_TRUE(test::runMainLoopUntil([&] { return shown().status == "Stopped: Kill switch pressed"; },
                                     "Escape stops the session"))
      << shown().status;
  EXPECT_FALSE(shown().showsStop);
  ASSERT_TRUE(test::runMainLoopUntilPainted(*hud->panel(), "the panel is drawn"));
  session->gui().screenshot("computer-use-hud-stopped");

  // Control and ".", the other kill switch.
  armTarget();
  test::pressChord(session->gui().display(), kTargetX, kTargetY, {"Control_L", "period"});
  ASSERT_TRUE(test::runMainLoopUntil([&] { return shown().status == "Stopped: Kill switch pressed"; },
                                     "Control and \".\" stop the session"))
      << shown().status;

  // "." alone, or Control with another key, is no kill switch.
  armTarget();
  test::pressKeys(session->gui().display(), kTargetX, kTargetY, {"period"});
  test::pressChord(session->gui().display(), kTargetX, kTargetY, {"Control_L", "comma"});
  // On purpose: the watch reads keys on a thread of its own and announces
  // only a kill switch, so the keys have this long to (wrongly) be one.
  test::runMainLoopFor(std::chrono::milliseconds(1500));
  EXPECT_TRUE(shown().showsStop);

  // A screen lock, then sleep, as the system signals report them.
  controller->setSystemRestricted(true, false);
  ASSERT_TRUE(test::runMainLoopUntil([&] { return shown().status == "Stopped: Session locked"; },
                                     "a screen lock stops the session"))
      << shown().status;
  EXPECT_FALSE(model->globalKillSwitchInstalled());
  controller->setSystemRestricted(false, false);
  armTarget();
  controller->setSystemRestricted(false, true);
  ASSERT_TRUE(test::runMainLoopUntil([&] { return shown().status == "Stopped: Computer going to sleep"; },
                                     "sleep stops the session"))
      << shown().status;
  controller->setSystemRestricted(false, false);

  // The stop button.
  armTarget();
  model->stop();
  ASSERT_TRUE(test::runMainLoopUntil([&] { return shown().status == "Stopped: Stopped by brivant"; },
                                     "the stop button stops the session"))
      << shown().status;

  // Closing only hides the panel; showing it again brings the same one back.
  Gtk::Window* panel = hud->panel();
  panel->close();
  ASSERT_TRUE(test::runMainLoopUntil([&] { return !panel->get_visible(); }, "closing hides the panel"));
  hud->show();
  EXPECT_EQ(hud->panel(), panel);
  EXPECT_TRUE(panel->get_visible());
  EXPECT_EQ(shown().status, "Stopped: Stopped by brivant");
}

// A target with two windows: the user works in the one that is not its
// first, then clicks the panel's button, which takes the desktop's one
// active window from the target. Observing reads the window the user was in.
TEST_F(HUDOnScreen, ObserveReadsTheWindowTheUserWasInBeforeClickingThePanel) {
  const pid_t two = session->startTarget({"--windows", "2"});
  showWith(two);
  model->select(two);

  auto application = [&] { return std::dynamic_pointer_cast<AtspiElement>(atspi->application(two, {})); };
  std::string first;
  ASSERT_TRUE(test::runMainLoopUntil(
      [&] {
        auto app = application();
        auto window = app ? app->firstWindow() : nullptr;
        first = window ? window->title().value_or("") : "";
        return !first.empty() && app->childCount() == 2;
      },
      "both windows of the target are on the accessibility bus"));
  // The window the user works in: the one that is not the first.
  const std::string other = first == "Brivanta Target" ? "Brivanta Target 2" : "Brivanta Target";
  const int otherY = other == "Brivanta Target" ? 120 : 320 + 120;
  const int firstY = other == "Brivanta Target" ? 320 + 120 : 120;
  // Seen by the panel's service, not only on the bus. An application sends
  // activations only once it has learnt that the service listens, later on
  // a loaded machine, so the user goes to the first window and back until
  // the service saw it. Each look opens connections: not too often.
  auto seen = [&] {
    auto app = application();
    auto window = app ? app->lastActiveWindow() : nullptr;
    return window && window->title() == other;
  };
  bool saw = false;
  for (int round = 0; round < 20 && !saw; ++round) {
    test::clickAt(session->gui().display(), 180, firstY);
    test::clickAt(session->gui().display(), 180, otherY);
    for (int look = 0; look < 10 && !(saw = seen()); ++look) test::runMainLoopFor(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(saw) << "the panel's service never saw the clicked window become active";

  const auto [x, y] = test::middleOf(hud->panel()->observeButton());
  test::clickAt(session->gui().display(), x, y);
  ASSERT_TRUE(test::runMainLoopUntil([&] { return shown().observed.has_value() || shown().errorText.has_value(); },
                                     "the click observes the target"));
  EXPECT_EQ(shown().observed, "Observed: a11y_target_window \u2014 " + other) << shown().errorText.value_or("");
}

// Control pressed before the session is armed and still held: "." then
// ends the session.
TEST_F(HUDOnScreen, AControlKeyHeldBeforeArmingCountsForTheKillSwitch) {
  showWith(target);
  test::holdKey(session->gui().display(), "Control_L", true);
  armTarget();
  // Pressed until the watch sees it: it starts on a thread of its own.
  const auto stopped = test::runMainLoopUntil(
      [&] {
        if (shown().status == "Stopped: Kill switch pressed") return true;
        // Over no window: the keys reach no application.
        test::pressKeys(session->gui().display(), 1250, 880, {"period"});
        return false;
      },
      "\".\" with the held Control stops the session");
  test::holdKey(session->gui().display(), "Control_L", false);
  EXPECT_TRUE(stopped) << shown().status;
}
