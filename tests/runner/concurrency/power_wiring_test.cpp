/*
 * Checks how PowerWiring ties a runner controller's paired state and status to a
 * KeepAwakeController, and power notices and system signals to presence reports. The fixture
 * stores the always mode, builds keep-awake over a fake power platform, and each test makes a fake
 * runner, wires it, starts keep-awake and drains the manual main queue, the order wireAndStart
 * keeps. Tests then change the runner, the power readings or the signals and read the held
 * assertions, the fake's sample count and the runner's presence reports. queue.advance moves
 * simulated seconds, so debounce timings are exact.
 */
#include "runner/power_wiring.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/json/enum_table.h"
#include "runner/fakes/fake_power_platform.h"
#include "runner/fakes/fake_runner.h"
#include "runner/fakes/fake_system_signal_source.h"
#include "runner/keep_awake_setting.h"
#include "support/manual_main_queue.h"
#include "support/temp_dir.h"

using namespace bv;

// Walks every named status. Only stopped, notPaired and paused are inactive while paired, so
// pausedRemote counts as active. While unpaired, no status counts.
TEST(RunnerActivity, PausedStoppedAndUnpairedRunnersAreInactive) {
  for (const auto& [name, status] : kRunnerStatusNames) {
    const bool inactive =
        status == RunnerStatus::stopped || status == RunnerStatus::notPaired || status == RunnerStatus::paused;
    // The status name is streamed so that a failure says which status broke the rule.
    EXPECT_EQ(runnerCountsAsActive(true, status), !inactive) << name;
    EXPECT_FALSE(runnerCountsAsActive(false, status)) << name;
  }
}

namespace {

class Wiring : public testing::Test {
 protected:
  Wiring() {
    // The mode is written to defaults before the KeepAwakeController is constructed from those
    // defaults.
    storeKeepAwakeMode(defaults, KeepAwakeMode::always);
    keepAwake = std::make_unique<KeepAwakeController>(queue, defaults, fake.platform());
  }

  // As the app does it: wiring right after keep-awake, then the launch starts keep-awake.
  void wireAndStart(bool paired, RunnerStatus status) {
    runner = std::make_unique<test::FakeRunnerController>(queue, paired, status);
    wiring = PowerWiring::create(queue, *runner, *keepAwake, signals);
    keepAwake->start();
    queue.drain();
  }

  // Members are destroyed in reverse order: wiring goes first, then runner and keepAwake, and the
  // queue they all post to goes last. temp is built before defaults, so the defaults path's
  // directory exists.
  ManualMainQueue queue;
  test::TempDir temp;
  Defaults defaults{temp.path() / "defaults.json"};
  test::FakePowerPlatform fake{queue};
  test::FakeSystemSignalSource signals{queue};
  std::unique_ptr<KeepAwakeController> keepAwake;
  std::unique_ptr<test::FakeRunnerController> runner;
  // This is a shared_ptr because create returns one; GoneWiringReportsNothing resets it to drop
  // the wiring.
  std::shared_ptr<PowerWiring> wiring;
};

}  // namespace

TEST_F(Wiring, KeepAwakeFollowsTheRunnersPairedStateAndStatus) {
  runner = std::make_unique<test::FakeRunnerController>(queue, true, RunnerStatus::idle);
  wiring = PowerWiring::create(queue, *runner, *keepAwake, signals);
  // Until the queue drains, the wiring has delivered nothing, so keep-awake still sees an inactive
  // runner.
  EXPECT_FALSE(keepAwake->runnerActive()) << "the first values arrive on the main queue";
  keepAwake->start();
  queue.drain();
  EXPECT_TRUE(keepAwake->runnerActive());
  // The assertion is already held after the drain, with no debounce on a change of activity.
  EXPECT_TRUE(keepAwake->assertionHeld().get()) << "a change of activity evaluates at once";

  // Pausing here releases; a pause from the server keeps holding.
  runner->setStatus(RunnerStatus::paused);
  queue.drain();
  EXPECT_FALSE(keepAwake->runnerActive());
  // fake.held lists the assertions the platform holds; empty means released.
  EXPECT_TRUE(fake.held.empty());
  runner->setStatus(RunnerStatus::pausedRemote);
  queue.drain();
  EXPECT_TRUE(keepAwake->runnerActive());
  // pausedRemote counts as active, so exactly one assertion is taken again.
  EXPECT_EQ(fake.held.size(), 1u);

  // Signing out releases whatever the status says.
  runner->setPaired(false);
  queue.drain();
  EXPECT_FALSE(keepAwake->runnerActive());
  EXPECT_TRUE(fake.held.empty());
  // Unpaired, the status line explains what is awaited instead of holding.
  EXPECT_EQ(keepAwake->statusLine().get(), "Will hold once this computer is paired and running.");
}

TEST_F(Wiring, AStatusChangeThatKeepsTheActivityDoesNotEvaluate) {
  wireAndStart(true, RunnerStatus::idle);
  // fake.samples counts power readings, so an unchanged count means no evaluation ran.
  const int samples = fake.samples;
  // idle, working, unreachable and incompatible all count as active, so none of these changes
  // flips the activity.
  for (auto status : {RunnerStatus::working, RunnerStatus::unreachable, RunnerStatus::incompatible}) {
    runner->setStatus(status);
    queue.drain();
  }
  EXPECT_EQ(fake.samples, samples);
}

TEST_F(Wiring, ABurstOfPowerChangesGivesOnePresenceReportFiveSecondsAfterTheLast) {
  wireAndStart(true, RunnerStatus::idle);
  // The first evaluation after launch counts as a change.
  queue.advance(5);
  EXPECT_EQ(runner->presenceReports, 1);

  fake.power.onAc = false;
  fake.power.batteryPercent = 90;
  // Three notices 1 s apart carry battery readings of 89, 88 and 87. Each restarts the 5 s delay,
  // so it runs from the third notice.
  for (int i = 0; i < 3; ++i) {
    fake.power.batteryPercent = *fake.power.batteryPercent - 1;
    fake.notifyChange();
    queue.drain();
    if (i < 2) queue.advance(1);
  }
  // At 4.9 s after the last notice nothing is sent; at 5.0 s the second report goes out.
  queue.advance(4.9);
  EXPECT_EQ(runner->presenceReports, 1);
  queue.advance(0.1);
  EXPECT_EQ(runner->presenceReports, 2);
  queue.advance(60);
  EXPECT_EQ(runner->presenceReports, 2) << "unchanged readings at the recheck report nothing";
}

TEST_F(Wiring, ChangingTheRunnersActivityReportsNoPresence) {
  wireAndStart(true, RunnerStatus::idle);
  // The launch report goes first, so it does not blur the count taken next.
  queue.advance(5);
  const int reports = runner->presenceReports;
  // Pause and resume change activity twice; 10 s later the report count is unchanged.
  runner->setStatus(RunnerStatus::paused);
  queue.drain();
  runner->setStatus(RunnerStatus::idle);
  queue.advance(10);
  EXPECT_EQ(runner->presenceReports, reports);
}

TEST_F(Wiring, AWakeEvaluatesKeepAwakeWithoutAPowerNotice) {
  wireAndStart(true, RunnerStatus::idle);
  // With refuse set, the restart's evaluation fails, leaving no assertion to start from.
  fake.refuse = true;
  keepAwake->stop();
  keepAwake->start();
  ASSERT_FALSE(keepAwake->assertionHeld().get());
  // Cleared now, so the next evaluation can hold, and only didWake triggers one.
  fake.refuse = false;

  signals.send(SystemSignal::screenUnlocked);
  signals.send(SystemSignal::sessionBecameActive);
  queue.drain();
  EXPECT_FALSE(keepAwake->assertionHeld().get()) << "only a wake evaluates";
  signals.send(SystemSignal::didWake);
  queue.drain();
  EXPECT_TRUE(keepAwake->assertionHeld().get());
}

TEST_F(Wiring, GoneWiringReportsNothing) {
  wireAndStart(true, RunnerStatus::idle);
  wiring.reset();
  // Advancing past the 5 s mark shows that the launch's pending report went with the wiring.
  queue.advance(10);
  fake.power.onAc = false;
  fake.notifyChange();
  signals.send(SystemSignal::didWake);
  queue.advance(10);
  EXPECT_EQ(runner->presenceReports, 0);
  // No watchers remain on the signal source once the wiring is gone.
  EXPECT_EQ(signals.watchers(), 0u);
}
