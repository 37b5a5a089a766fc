/*
 * Tests KeepAwakeController against a fake power platform and a ManualMainQueue whose clock only
 * moves when a test advances or drains it. The mode lives in a Defaults file in a temporary
 * directory, and make stores it there before constructing the controller. make also sets runner
 * activity and counts power-relevant-change callbacks. The tests check that evaluations take, keep
 * or release one named assertion as mode, battery, thermal state and runner activity change. They
 * also cover start, stop and destruction tearing down watches and timers, and which changes count
 * as power changes. Observers are shown to be notified only through the queue.
 */
#include "runner/keep_awake_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "runner/fakes/fake_power_platform.h"
#include "runner/keep_awake_setting.h"
#include "support/manual_main_queue.h"
#include "support/temp_dir.h"

using namespace bv;

namespace {

class KeepAwake : public testing::Test {
 protected:
  ManualMainQueue queue;
  test::TempDir temp;
  Defaults defaults{temp.path() / "defaults.json"};
  test::FakePowerPlatform fake{queue};
  int powerChanges = 0;

  // The mode is written first because the controller reads it from the defaults when constructed;
  // the 60 matches the advance(60) steps after which tests expect one more sample.
  std::unique_ptr<KeepAwakeController> make(KeepAwakeMode mode, bool runnerActive = true) {
    storeKeepAwakeMode(defaults, mode);
    auto controller = std::make_unique<KeepAwakeController>(queue, defaults, fake.platform(), 60);
    controller->setRunnerActive(runnerActive);
    controller->setOnPowerRelevantChange([this] { ++powerChanges; });
    return controller;
  }
};

}  // namespace

TEST_F(KeepAwake, StartEvaluatesAndHoldsOneNamedAssertion) {
  auto controller = make(KeepAwakeMode::always);
  // Before start nothing has been evaluated: empty status and no assertion.
  EXPECT_EQ(controller->statusLine().get(), "");
  EXPECT_FALSE(controller->assertionHeld().get());

  controller->start();
  EXPECT_TRUE(controller->assertionHeld().get());
  EXPECT_EQ(controller->statusLine().get(), "Keeping this computer awake.");
  EXPECT_EQ(fake.createdNames, std::vector<std::string>{"Brivanta keep-awake"});

  // Further evaluations keep the one assertion.
  queue.advance(180);
  fake.notifyChange();
  queue.drain();
  EXPECT_EQ(fake.createdNames.size(), 1u);
  EXPECT_EQ(fake.held.size(), 1u);
}

TEST_F(KeepAwake, ARefusedAssertionIsAskedForAgainAtTheNextEvaluation) {
  // The fake declines assertion requests while refuse is set.
  fake.refuse = true;
  auto controller = make(KeepAwakeMode::whileCharging);
  controller->start();
  EXPECT_FALSE(controller->assertionHeld().get());
  EXPECT_EQ(controller->statusLine().get(), "Waiting to hold — the desktop didn't grant the request.");

  fake.refuse = false;
  // One recheck interval later the controller asks again; createdNames counts both requests, the
  // refused one included.
  queue.advance(60);
  EXPECT_EQ(fake.createdNames.size(), 2u);
  EXPECT_TRUE(controller->assertionHeld().get());
  EXPECT_EQ(controller->statusLine().get(), "Keeping this computer awake while it charges.");
}

TEST_F(KeepAwake, PowerChangesReleaseAndTakeBackTheAssertion) {
  fake.power.onAc = false;
  fake.power.batteryPercent = 21;
  auto controller = make(KeepAwakeMode::always);
  controller->start();
  ASSERT_TRUE(controller->assertionHeld().get());
  const auto first = *fake.held.begin();

  // Held at 21%, released at 20%: the battery must be above 20% to hold.
  fake.power.batteryPercent = 20;
  fake.notifyChange();
  queue.drain();
  EXPECT_EQ(fake.releasedIds, std::vector<std::uint32_t>{first});
  EXPECT_FALSE(controller->assertionHeld().get());
  EXPECT_EQ(controller->statusLine().get(), "Released — battery at 20% (resumes above 20%).");

  // Plugged in at 15 %: mode always still goes by the percentage.
  fake.power.onAc = true;
  fake.power.batteryPercent = 15;
  fake.notifyChange();
  queue.drain();
  // On mains power at 15% nothing is held, since this mode still requires the percentage to be
  // above 20.
  EXPECT_TRUE(fake.held.empty());

  fake.power.batteryPercent = 22;
  queue.advance(60);  // the recheck timer alone notices
  EXPECT_TRUE(controller->assertionHeld().get());

  // A critical thermal state releases the assertion even with the battery above the threshold.
  fake.power.thermal = PowerThermal::critical;
  fake.notifyChange();
  queue.drain();
  EXPECT_TRUE(fake.held.empty());
  EXPECT_EQ(controller->statusLine().get(), "Released — this computer is running hot.");
}

TEST_F(KeepAwake, RunnerActivityIsReadAtEachEvaluation) {
  auto controller = make(KeepAwakeMode::always, false);
  controller->start();
  EXPECT_FALSE(controller->assertionHeld().get());
  EXPECT_EQ(controller->statusLine().get(), "Will hold once this computer is paired and running.");
  controller->setRunnerActive(true);
  EXPECT_FALSE(controller->assertionHeld().get()) << "only an evaluation acts";
  controller->reevaluate();
  EXPECT_TRUE(controller->assertionHeld().get());
  controller->setRunnerActive(false);
  controller->reevaluate();
  EXPECT_TRUE(fake.held.empty());
}

// A second start adds no watch, and one interval yields exactly one sample, so only one timer
// runs.
TEST_F(KeepAwake, StartTwiceInstallsOneWatchAndOneTimer) {
  auto controller = make(KeepAwakeMode::off);
  controller->start();
  controller->start();
  EXPECT_EQ(fake.watchesStarted, 1);
  const int afterStart = fake.samples;
  queue.advance(60);
  EXPECT_EQ(fake.samples, afterStart + 1);
}

TEST_F(KeepAwake, StopReleasesAndEndsEveryTrigger) {
  auto controller = make(KeepAwakeMode::always);
  controller->start();
  ASSERT_EQ(fake.held.size(), 1u);

  controller->stop();
  EXPECT_TRUE(fake.held.empty());
  EXPECT_FALSE(controller->assertionHeld().get());
  EXPECT_EQ(controller->statusLine().get(), "Keeping this computer awake.") << "the line stays as it was";
  // After stop, neither a change notification nor ten intervals take a sample.
  EXPECT_EQ(fake.activeWatches(), 0u);
  const int samples = fake.samples;
  fake.notifyChange();
  queue.advance(600);
  EXPECT_EQ(fake.samples, samples);

  // Starting again works, and the unchanged power does not count as a change.
  const int changes = powerChanges;
  controller->start();
  EXPECT_EQ(fake.held.size(), 1u);
  // The restart takes the assertion again without reporting a power change, because mode and
  // readings are as before.
  EXPECT_EQ(powerChanges, changes);
}

TEST_F(KeepAwake, DestructionReleasesAndLeavesNothingScheduled) {
  auto controller = make(KeepAwakeMode::always);
  controller->start();
  fake.notifyChange();  // queued, not yet delivered
  controller.reset();
  EXPECT_TRUE(fake.held.empty());
  const int samples = fake.samples;
  queue.advance(600);
  EXPECT_EQ(fake.samples, samples);
  // The notification queued before destruction and the recheck timer are both gone.
  EXPECT_EQ(queue.pending(), 0u);
}

TEST_F(KeepAwake, ModeComesFromTheDefaultsAndSetModeStoresOnlyAChange) {
  // An unknown stored value is read as off.
  defaults.setString(kKeepAwakeModeKey, "sometimes");
  KeepAwakeController controller(queue, defaults, fake.platform());
  EXPECT_EQ(controller.mode().get(), KeepAwakeMode::off);
  controller.setRunnerActive(true);
  controller.start();
  const int samplesAtStart = fake.samples;

  // Setting the current mode stores nothing and takes no sample.
  controller.setMode(KeepAwakeMode::off);
  EXPECT_EQ(defaults.string(kKeepAwakeModeKey), "sometimes") << "the current mode writes nothing";
  EXPECT_EQ(fake.samples, samplesAtStart);

  controller.setMode(KeepAwakeMode::whileCharging);
  // A changed mode is stored in the defaults, and the second controller below reads it back.
  EXPECT_EQ(defaults.string(kKeepAwakeModeKey), "while_charging");
  EXPECT_EQ(controller.mode().get(), KeepAwakeMode::whileCharging);
  EXPECT_TRUE(controller.assertionHeld().get()) << "a changed mode evaluates at once";

  EXPECT_EQ(KeepAwakeController(queue, defaults, fake.platform()).mode().get(), KeepAwakeMode::whileCharging);
}

TEST_F(KeepAwake, OnlyAChangeOfModeOrReadingsCountsAsAPowerChange) {
  auto controller = make(KeepAwakeMode::always, false);
  controller->start();
  EXPECT_EQ(powerChanges, 1) << "the first evaluation has no signature to compare with";

  // Re-evaluating, changing runner activity, a refused request, stop and start: none of these
  // change mode or readings, so the count stays at 1.
  controller->reevaluate();
  controller->setRunnerActive(true);
  controller->reevaluate();
  fake.refuse = true;
  controller->stop();
  controller->start();
  EXPECT_EQ(powerChanges, 1);

  struct Step {
    const char* what;
    std::function<void()> change;
  };
  const Step steps[] = {
      {"unplugged", [&] { fake.power.onAc = false; }},
      {"battery", [&] { fake.power.batteryPercent = 80; }},
      {"low power", [&] { fake.power.lowPowerMode = true; }},
      {"thermal", [&] { fake.power.thermal = PowerThermal::fair; }},
      {"mode", [&] { controller->setMode(KeepAwakeMode::whileCharging); }},
  };
  // Each step changes one input; the second reevaluate sees the same signature, so the count rises
  // by exactly one per step.
  int expected = 1;
  for (const auto& step : steps) {
    step.change();
    controller->reevaluate();
    controller->reevaluate();
    EXPECT_EQ(powerChanges, ++expected) << step.what;
  }
}

TEST_F(KeepAwake, SubscribersSeeTheStateOnTheMainQueue) {
  auto controller = make(KeepAwakeMode::always);
  std::vector<std::string> lines;
  std::optional<bool> held;
  auto lineWatch = controller->observeStatusLine([&](const std::string& line) { lines.push_back(line); });
  auto heldWatch = controller->observeAssertionHeld([&](bool value) { held = value; });
  controller->start();
  // Observers are called through the main queue, so nothing arrives before it is drained.
  EXPECT_TRUE(lines.empty());
  queue.drain();
  EXPECT_EQ(held, true);
  // The status observer first gets the value at subscription time, the empty line, then the line
  // set by start.
  EXPECT_EQ(lines, (std::vector<std::string>{"", "Keeping this computer awake."}));
}

TEST_F(KeepAwake, AStoppedControllerTakesNoAssertionWhenAskedToReevaluate) {
  auto controller = make(KeepAwakeMode::always);
  // Before start a reevaluate creates nothing, and after stop it takes nothing even with the
  // runner active.
  controller->reevaluate();
  EXPECT_TRUE(fake.createdNames.empty());
  controller->start();
  controller->stop();
  controller->setRunnerActive(true);
  controller->reevaluate();
  EXPECT_TRUE(fake.held.empty());
  EXPECT_FALSE(controller->assertionHeld().get());
}
