/*
 * Tests the real sleeper and the fake one used by other tests. The real one is checked for waking
 * on a stop through Cancelled and for how it treats tiny, zero, negative, NaN and infinite
 * durations. The fake one records every requested duration, moves a fake clock only for sleeps
 * that complete, and can hold sleeps so that a test can watch a looping thread while it waits,
 * then release them one at a time or all at once.
 */
#include "core/concurrency/sleeper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

#include "core/concurrency/cancelled.h"
#include "core/concurrency/worker_thread.h"
#include "support/fake_clock.h"
#include "support/fake_sleeper.h"

namespace bv {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(RealSleeper, StopDuringAWaitEndsItWithCancelled) {
  // An hour and an endless wait both end with Cancelled once the stop comes.
  for (double seconds : {3600.0, kInfinity}) {
    SCOPED_TRACE(seconds);
    RealSleeper sleeper;
    std::stop_source source;
    std::atomic<bool> cancelled{false};
    std::thread sleeping([&] {
      try {
        sleeper.sleep(seconds, source.get_token());
      } catch (const Cancelled&) {
        cancelled = true;
      }
    });
    // Gives the wait time to begin; a stop before it begins must end it too.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    source.request_stop();
    sleeping.join();
    EXPECT_TRUE(cancelled);
  }
}

TEST(RealSleeper, ShortAndEmptyWaitsReturnUnlessStopped) {
  // None of these block when there is no stop. With an already stopped token, each one throws
  // Cancelled, zero and NaN included.
  for (double seconds : {0.001, 0.0, -1.0, kNaN}) {
    SCOPED_TRACE(seconds);
    RealSleeper sleeper;
    EXPECT_NO_THROW(sleeper.sleep(seconds, std::stop_token{}));
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_THROW(sleeper.sleep(seconds, stopped.get_token()), Cancelled);
  }
}

TEST(FakeSleeper, RecordsDurationsAndMovesTheClockOnlyForCompletedSleeps) {
  FakeClock clock;
  const Date start = clock.now();
  FakeSleeper sleeper(&clock);
  sleeper.sleep(1.5, {});
  sleeper.sleep(0.25, {});
  std::stop_source stopped;
  stopped.request_stop();
  EXPECT_THROW(sleeper.sleep(10, stopped.get_token()), Cancelled);

  EXPECT_EQ(sleeper.durations(), (std::vector<double>{1.5, 0.25, 10}));
  // The cancelled 10 s is recorded but does not move the clock: 1.5 + 0.25 = 1.75 s, which is 1750
  // ms.
  EXPECT_EQ(clock.now() - start, std::chrono::milliseconds(1750));
}

TEST(FakeSleeper, HeldSleepsLetATestWatchALoopInItsWait) {
  FakeSleeper sleeper;
  sleeper.hold();
  std::atomic<int> passes{0};
  WorkerThread loop("test-loop", [&](std::stop_token stop) {
    for (;;) {
      ++passes;
      sleeper.sleep(5, stop);
    }
  });

  // Waits until the loop is held in its first sleep, so exactly one pass has run.
  ASSERT_TRUE(sleeper.waitForHeld(1));
  EXPECT_EQ(passes, 1);
  sleeper.releaseOne();
  // Releasing the first sleep lets the loop make its second pass and enter a second sleep, which
  // is held again.
  ASSERT_TRUE(sleeper.waitForSleeps(2));
  ASSERT_TRUE(sleeper.waitForHeld(1));
  EXPECT_EQ(passes, 2);

  // A stop ends a held sleep; the loop's Cancelled is a normal end.
  loop.requestStop();
  EXPECT_NO_THROW(loop.join());
  // The stopped held sleep counts as neither held nor completed: two sleeps were started and none
  // is held.
  EXPECT_EQ(sleeper.held(), 0u);
  EXPECT_EQ(sleeper.count(), 2u);
}

TEST(FakeSleeper, ReleaseAllEndsHolding) {
  FakeSleeper sleeper;
  sleeper.hold();
  std::thread sleeping([&] { sleeper.sleep(1, {}); });
  ASSERT_TRUE(sleeper.waitForHeld(1));
  sleeper.releaseAll();
  sleeping.join();
  // After releaseAll(), holding is off, so this sleep returns on the test thread instead of
  // blocking.
  EXPECT_NO_THROW(sleeper.sleep(1, {}));
  EXPECT_EQ(sleeper.count(), 2u);
}

}  // namespace
}  // namespace bv
