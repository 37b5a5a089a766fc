// The app's computer-use session as the rest of the app reaches it: the
// system signals restrict it, the tray panel follows whether it is armed.
#include <gtest/gtest.h>

#include "app/shell/computer_use_restriction.h"
#include "app/shell/hud_panel_computer_use.h"
#include "computeruse/computer_use_controller.h"
#include "computeruse/fake_backend.h"
#include "runner/fakes/fake_runner.h"
#include "runner/fakes/fake_system_signal_source.h"
#include "runner/system_signals.h"
#include "support/manual_background_work.h"
#include "support/manual_main_queue.h"

namespace bv::test {
namespace {

class ComputerUseWiring : public ::testing::Test {
 protected:
  // Background work runs inline, so draining the main queue is all each step needs.
  ComputerUseWiring() { work.immediate = true; }

  void arm() {
    // The error callback asserts success. The drain makes the armed state visible before the test
    // goes on.
    controller->arm(7, "Editor", std::nullopt, 25, 120, [](const auto& error) { ASSERT_FALSE(error); });
    queue.drain();
  }
  // Draining after each signal lets SystemSignals deliver it to the restricting target before the
  // next check.
  void send(SystemSignal signal) {
    source.send(signal);
    queue.drain();
  }

  ManualMainQueue queue;
  ManualBackgroundWork work;
  std::shared_ptr<ComputerUseController> controller =
      ComputerUseController::create(queue, std::make_unique<FakeBackend>(), systemClock(), work);
  std::shared_ptr<ComputerUseHUDModel> model = ComputerUseHUDModel::create(queue, *controller, nullptr, 1);
  ComputerUseHUDController hud{*model};
  ControllerComputerUseRestricting restricting{*controller};
  FakeSystemSignalSource source{queue};
  SignalTargetsLog targets;
  // Created idle; the test's call to start hands it the log targets and the restricting object.
  std::shared_ptr<SystemSignals> signals = SystemSignals::create(queue, source);
};

}  // namespace

TEST_F(ComputerUseWiring, LockAndSleepSignalsEndAnArmedSession) {
  // Passing restricting is what lets the signals end the controller's session.
  signals->start(targets, targets, &restricting);
  arm();
  send(SystemSignal::screenLocked);
  EXPECT_EQ(controller->state.get(), SessionState::aborted("Session locked"));
  // Unlock and wake come before each re-arm, so every abort is caused by the signal that follows.
  send(SystemSignal::screenUnlocked);
  arm();
  send(SystemSignal::willSleep);
  EXPECT_EQ(controller->state.get(), SessionState::aborted("Computer going to sleep"));
  send(SystemSignal::didWake);
  arm();
  // Resigning the active session counts as a lock: the same reason is given, and isLocked stays
  // set.
  send(SystemSignal::sessionResignedActive);
  EXPECT_EQ(controller->state.get(), SessionState::aborted("Session locked"));
  EXPECT_TRUE(controller->isLocked.get());
}

TEST_F(ComputerUseWiring, TheTrayPanelSeesWhetherTheSessionIsArmed) {
  // The drain delivers the HUD's initial state before it is read.
  HUDPanelComputerUse panel(queue, hud);
  queue.drain();
  EXPECT_FALSE(panel.isArmed().get());
  arm();
  EXPECT_TRUE(panel.isArmed().get());
  // Disarming clears the panel's armed flag once the queue is drained.
  controller->disarm("Stopped by brivant");
  queue.drain();
  EXPECT_FALSE(panel.isArmed().get());
}

}  // namespace bv::test
