/*
 * Tests that each system signal reaches the runner target first and then, in a separate main-queue
 * task, the captures and the optional computer-use target, updating the locked and sleeping flags
 * along the way. The fixture owns a manually drained main queue, a signal source bound to that
 * queue, one log that serves as every target, and the observer under test. Targets only hear
 * signals after start, and the log records each effect as a string in the order it happened.
 */
#include "runner/system_signals.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runner/fakes/fake_runner.h"
#include "runner/fakes/fake_system_signal_source.h"
#include "support/manual_main_queue.h"

using namespace bv;
using Log = std::vector<std::string>;

namespace {

class Signals : public testing::Test {
 protected:
  // Sends the signal, drains the queue so both the runner's part and the queued app part run, then
  // takes and clears the log. Each call therefore returns only that signal's effects.
  Log deliver(SystemSignal signal) {
    source.send(signal);
    queue.drain();
    return targets.take();
  }

  ManualMainQueue queue;
  test::FakeSystemSignalSource source{queue};
  test::SignalTargetsLog targets;
  // Declared last so it is built after the queue and source it uses. Members are destroyed in
  // reverse order, so the observer goes first.
  std::shared_ptr<SystemSignals> signals = SystemSignals::create(queue, source);
};

}  // namespace

TEST_F(Signals, EachSignalReachesTheRunnerThenTheCapturesAndComputerUse) {
  // The same log is passed as the runner, captures and computer-use targets, so their relative
  // order shows in one list.
  signals->start(targets, targets, &targets);
  struct Case {
    SystemSignal signal;
    Log effects;
  };
  // In order: each row starts from the flags the rows before it left.
  const Case cases[] = {
      {SystemSignal::willSleep,
       {"runner.systemWillSleep", "captures.clearAll", "computerUse(locked=false, sleeping=true)"}},
      {SystemSignal::screenLocked,
       {"runner.sessionLocked", "captures.clearAll", "computerUse(locked=true, sleeping=true)"}},
      {SystemSignal::screenUnlocked, {"runner.sessionUnlocked", "computerUse(locked=false, sleeping=true)"}},
      {SystemSignal::didWake, {"runner.systemDidWake", "computerUse(locked=false, sleeping=false)"}},
      {SystemSignal::sessionResignedActive,
       {"runner.sessionLocked", "captures.clearAll", "computerUse(locked=true, sleeping=false)"}},
      // A second lock notice repeats the effects.
      {SystemSignal::screenLocked,
       {"runner.sessionLocked", "captures.clearAll", "computerUse(locked=true, sleeping=false)"}},
      {SystemSignal::sessionBecameActive, {"runner.sessionUnlocked", "computerUse(locked=false, sleeping=false)"}},
  };
  for (const auto& c : cases) {
    // The signal is printed as its integer value to name the failing row.
    EXPECT_EQ(deliver(c.signal), c.effects) << static_cast<int>(c.signal);
  }
  // didWake cleared sleeping and the final sessionBecameActive cleared locked, so both flags end
  // false.
  EXPECT_FALSE(signals->isLocked());
  EXPECT_FALSE(signals->isSleeping());
}

TEST_F(Signals, FlagsFollowTheLastSignals) {
  // Computer use is optional. With nullptr it gets no effects, as the screenLocked expectation
  // below shows.
  signals->start(targets, targets, nullptr);
  deliver(SystemSignal::sessionResignedActive);
  deliver(SystemSignal::willSleep);
  EXPECT_TRUE(signals->isLocked());
  EXPECT_TRUE(signals->isSleeping());
  // Without computer use only the runner and the captures hear of it.
  EXPECT_EQ(deliver(SystemSignal::screenLocked), (Log{"runner.sessionLocked", "captures.clearAll"}));
  // didWake clears only sleeping. The lock set by sessionResignedActive and screenLocked remains.
  deliver(SystemSignal::didWake);
  EXPECT_TRUE(signals->isLocked());
  EXPECT_FALSE(signals->isSleeping());
}

TEST_F(Signals, NothingIsHeardBeforeStartAndASecondStartAddsNothing) {
  // Before start, a drained signal reaches no target.
  EXPECT_EQ(deliver(SystemSignal::willSleep), Log{});
  signals->start(targets, targets, &targets);
  signals->start(targets, targets, &targets);
  // A second start registers no second watcher. So didWake yields its two effects, runner and
  // computer use, once rather than twice.
  EXPECT_EQ(source.watchers(), 1u);
  EXPECT_EQ(deliver(SystemSignal::didWake).size(), 2u);
}

TEST_F(Signals, TheAppsPartRunsAsATaskOfItsOwnAfterTheRunnerHeard) {
  signals->start(targets, targets, &targets);
  // deliverNow skips the queue. The runner hears the signal at once, while the captures, computer
  // use and the sleeping flag wait for the queued task drained below.
  source.deliverNow(SystemSignal::willSleep);
  EXPECT_EQ(targets.take(), Log{"runner.systemWillSleep"});
  EXPECT_FALSE(signals->isSleeping());
  queue.drain();
  EXPECT_EQ(targets.take(), (Log{"captures.clearAll", "computerUse(locked=false, sleeping=true)"}));
  EXPECT_TRUE(signals->isSleeping());
}

TEST_F(Signals, TheSleepsHoldGoesToTheRunnerAlone) {
  signals->start(targets, targets, &targets);
  bool released = false;
  // The hold's callback records when it is released, so the test can see how long the runner keeps
  // it.
  source.send(SystemSignal::willSleep, SleepHold([&] { released = true; }));
  queue.drain();
  ASSERT_EQ(targets.sleepHolds.size(), 1u);
  EXPECT_FALSE(released);
  // Dropping the runner's stored hold runs the callback. The hold is released when its holder lets
  // go, not when delivery ends.
  targets.sleepHolds.clear();
  EXPECT_TRUE(released);
}

// The targets need outlive only the observer: its main-thread work still
// queued when it goes reaches nothing.
TEST(SignalsGone, WorkQueuedBeforeTheObserverWentReachesNoTarget) {
  ManualMainQueue queue;
  test::FakeSystemSignalSource source{queue};
  test::SignalTargetsLog targets;
  auto signals = SystemSignals::create(queue, source);
  signals->start(targets, targets, &targets);
  source.deliverNow(SystemSignal::willSleep);
  queue.drain();
  targets.take();

  source.deliverNow(SystemSignal::screenLocked);
  // The runner already heard screenLocked, but the app task is still queued. Draining after the
  // reset finds the observer gone, so clearAll and computer use never appear and the source's
  // watcher count falls to zero.
  signals.reset();
  queue.drain();
  EXPECT_EQ(targets.take(), (Log{"runner.sessionLocked"}));
  EXPECT_EQ(source.watchers(), 0u);
}
