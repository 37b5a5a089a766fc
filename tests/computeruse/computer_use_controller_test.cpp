#include "computeruse/computer_use_controller.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include "computeruse/fake_backend.h"
#include "support/manual_background_work.h"
#include "support/manual_main_queue.h"

using namespace bv;

namespace {

using Case = ComputerUseError::Case;

class Controller : public ::testing::Test {
 protected:
  Controller() {
    auto owned = std::make_unique<test::FakeBackend>();
    backend = owned.get();
    // The blocking work runs at once on the test's thread.
    work.immediate = true;
    controller = ComputerUseController::create(queue, std::move(owned), clock, work);
  }

  // The observation's outcome once the main queue has run.
  ComputerUseController::ObserveResult observe(std::int32_t pid, const std::string& name = "App") {
    std::optional<ComputerUseController::ObserveResult> result;
    controller->observe(pid, name, 6, 180, [&](const auto& r) { result = r; });
    queue.drain();
    EXPECT_TRUE(result);
    return result.value_or(ComputerUseError(Case::disarmed));
  }

  std::optional<ComputerUseError> arm(std::int32_t pid, std::int64_t maxSteps = 25, const std::string& name = "App") {
    bool called = false;
    std::optional<ComputerUseError> error;
    controller->arm(pid, name, AXRect{0, 0, 10, 10}, maxSteps, 120, [&](const auto& e) {
      called = true;
      error = e;
    });
    queue.drain();
    EXPECT_TRUE(called);
    return error;
  }

  static Case errorCase(const ComputerUseController::ObserveResult& r) { return std::get<ComputerUseError>(r).kind(); }

  ManualMainQueue queue;
  Date now = Date(std::chrono::seconds(1'700'000'000));
  FakeClock clock{now};
  test::FakeBackend* backend = nullptr;
  test::ManualBackgroundWork work;
  std::shared_ptr<ComputerUseController> controller;
};

}  // namespace

TEST_F(Controller, ArmingMakesAFreshSessionWithAtLeastOneStep) {
  for (const auto& [given, kept] : {std::pair<std::int64_t, std::int64_t>{0, 1}, {-5, 1}, {25, 25}}) {
    ASSERT_FALSE(arm(42, given, "Text Editor"));
    const SessionState state = controller->state.get();
    ASSERT_TRUE(state.isArmed());
    EXPECT_EQ(*state.session, (ArmedSession{42, "Text Editor", AXRect{0, 0, 10, 10}, kept, 0, 120, now, now}));
    EXPECT_EQ(controller->currentStepLabel.get(), "Armed for Text Editor");
  }
  EXPECT_FALSE(controller->lastObservation.get());
  EXPECT_EQ(backend->observeCalls, 0);
}

TEST_F(Controller, DisarmAbortsAnArmedSessionAndOtherwiseDisarms) {
  std::vector<SessionState> seen;
  auto subscription = controller->state.subscribe([&](const SessionState& s) { seen.push_back(s); });
  queue.drain();
  controller->disarm("Stopped by brivant");  // disarmed stays disarmed, published again
  queue.drain();
  EXPECT_EQ(seen, (std::vector<SessionState>{SessionState::disarmed(), SessionState::disarmed()}));

  ASSERT_FALSE(arm(1));
  controller->disarm("Kill switch pressed");
  EXPECT_EQ(controller->state.get(), SessionState::aborted("Kill switch pressed"));
  EXPECT_FALSE(controller->currentStepLabel.get());
  controller->disarm("again");
  EXPECT_EQ(controller->state.get(), SessionState::disarmed());
  ASSERT_FALSE(arm(1));  // arms afresh after an abort
  EXPECT_TRUE(controller->state.get().isArmed());
}

TEST_F(Controller, LockAndSleepAbortAnArmedSessionWithTheirReasons) {
  ASSERT_FALSE(arm(1));
  controller->setSystemRestricted(true, true);
  EXPECT_EQ(controller->state.get(), SessionState::aborted("Session locked"));

  controller->setSystemRestricted(false, false);
  ASSERT_FALSE(arm(1));
  controller->setSystemRestricted(false, true);
  EXPECT_EQ(controller->state.get(), SessionState::aborted("Computer going to sleep"));
  EXPECT_FALSE(controller->currentStepLabel.get());
  // Waking leaves the abort as it is.
  controller->setSystemRestricted(false, false);
  EXPECT_EQ(controller->state.get(), SessionState::aborted("Computer going to sleep"));
  // A lock while disarmed changes no state.
  controller->disarm("x");
  controller->setSystemRestricted(true, false);
  EXPECT_EQ(controller->state.get(), SessionState::disarmed());
  EXPECT_TRUE(controller->isLocked.get());
}

TEST_F(Controller, WhileLockedOrAsleepNothingIsObservedOrArmed) {
  for (const auto& [locked, sleeping] : {std::pair{true, false}, {false, true}, {true, true}}) {
    controller->setSystemRestricted(locked, sleeping);
    EXPECT_EQ(errorCase(observe(3)), Case::sessionLocked);
    EXPECT_EQ(arm(3), ComputerUseError(Case::sessionLocked));
  }
  EXPECT_EQ(backend->observeCalls, 0);
  EXPECT_FALSE(controller->state.get().isArmed());
  controller->setSystemRestricted(false, false);
  EXPECT_TRUE(std::holds_alternative<ObservedWindowState>(observe(3)));
  EXPECT_FALSE(arm(3));
}

TEST_F(Controller, ALockDuringTheReadingDropsTheSnapshotAndTheArming) {
  backend->whileObserving = [this] { controller->setSystemRestricted(true, false); };
  EXPECT_EQ(errorCase(observe(3)), Case::sessionLocked);
  EXPECT_FALSE(controller->lastObservation.get());

  // Arming: the lock comes after the trust check was asked.
  controller->setSystemRestricted(false, false);
  std::optional<ComputerUseError> error;
  controller->arm(3, "App", std::nullopt, 25, 120, [&](const auto& e) { error = e; });
  controller->setSystemRestricted(true, false);
  queue.drain();
  EXPECT_EQ(error, ComputerUseError(Case::sessionLocked));
  EXPECT_FALSE(controller->state.get().isArmed());
}

TEST_F(Controller, WithoutTrustObserveAndArmFailAndChangeNothing) {
  backend->trusted = false;
  EXPECT_EQ(errorCase(observe(3)), Case::accessibilityNotTrusted);
  EXPECT_EQ(arm(3), ComputerUseError(Case::accessibilityNotTrusted));
  EXPECT_EQ(backend->observeCalls, 0);
  EXPECT_EQ(controller->state.get(), SessionState::disarmed());
  EXPECT_FALSE(controller->currentStepLabel.get());
}

TEST_F(Controller, ASuccessfulObservationReplacesTheLastAFailedOneKeepsIt) {
  ASSERT_FALSE(arm(9, 25, "Armed App"));
  ASSERT_TRUE(std::holds_alternative<ObservedWindowState>(observe(5, "Other")));
  EXPECT_EQ(controller->lastObservation.get()->appName, "Other");
  EXPECT_TRUE(controller->state.get().isArmed());

  backend->failure = ComputerUseError::elementNotFound("ax_1");
  EXPECT_EQ(std::get<ComputerUseError>(observe(6, "Third")), ComputerUseError::elementNotFound("ax_1"));
  EXPECT_EQ(controller->lastObservation.get()->appName, "Other");
}

TEST_F(Controller, ListingAsksTrustFirst) {
  backend->apps = {{1, "A"}};
  std::optional<ComputerUseController::Applications> listed;
  controller->listApplications([&](const auto& a) { listed = a; });
  queue.drain();
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->trusted);
  EXPECT_EQ(listed->apps, backend->apps);

  backend->trusted = false;
  controller->listApplications([&](const auto& a) { listed = a; });
  queue.drain();
  EXPECT_FALSE(listed->trusted);
  EXPECT_TRUE(listed->apps.empty());
}

TEST_F(Controller, AnswersAfterTheControllerIsGoneAreDropped) {
  bool called = false;
  test::ManualBackgroundWork held;
  controller = ComputerUseController::create(queue, std::make_unique<test::FakeBackend>(), clock, held);
  controller->observe(1, "A", 6, 180, [&](const auto&) { called = true; });
  held.runAll();  // the answer is posted
  controller.reset();
  queue.drain();
  EXPECT_FALSE(called);
}
