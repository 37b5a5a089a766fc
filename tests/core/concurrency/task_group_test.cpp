/*
 * Tests a group of tasks, each on its own thread with a stop token, that wait() joins and reports
 * on. The first real failure stops the rest and is rethrown, while failures that the stop itself
 * causes do not take its place. A stop of the parent token or of the group ends wait() with
 * Cancelled, and a Cancelled thrown by a task without any stop counts as a failure. Destroying the
 * group stops and joins its tasks.
 */
#include "core/concurrency/task_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "core/concurrency/cancelled.h"
#include "core/concurrency/sleeper.h"
#include "support/fake_sleeper.h"

namespace bv {
namespace {

// What wait() threw: "" when nothing,
// "cancelled" for bv::Cancelled, else the message.
std::string outcome(TaskGroup& group) {
  // Turns the result of wait() into a string, so each test can compare it with one expectation.
  try {
    group.wait();
    return "";
  } catch (const Cancelled&) {
    return "cancelled";
  } catch (const std::exception& error) {
    return error.what();
  }
}

TEST(TaskGroup, FirstFailureStopsTheOthersAndIsRethrown) {
  RealSleeper sleeper;
  std::atomic<int> stopped{0};
  TaskGroup group("test-group");
  for (int i = 0; i < 2; ++i) {
    group.spawn([&](std::stop_token stop) {
      try {
        sleeper.sleep(3600, stop);
      } catch (const Cancelled&) {
        ++stopped;
        // Rethrowing Cancelled does not replace the first failure, "claim failed"; both sleepers
        // count as stopped.
        throw;
      }
    });
  }
  group.spawn([](std::stop_token) { throw std::runtime_error("claim failed"); });
  EXPECT_EQ(outcome(group), "claim failed");
  EXPECT_EQ(stopped, 2);
}

TEST(TaskGroup, AFailureCausedByTheStopIsNotTheFirst) {
  FakeSleeper sleeper;
  sleeper.hold();
  TaskGroup group("test-group");
  group.spawn([&](std::stop_token stop) {
    try {
      sleeper.sleep(1, stop);
    } catch (const Cancelled&) {
      // This error arises only because the group's stop cancelled the sleep, so wait() reports
      // "first" rather than this.
      throw std::runtime_error("follow-up");
    }
  });
  group.spawn([&](std::stop_token) {
    // Fails only once the other is sitting in its wait.
    if (!sleeper.waitForHeld(1)) throw std::logic_error("never waited");
    throw std::runtime_error("first");
  });
  EXPECT_EQ(outcome(group), "first");
}

TEST(TaskGroup, HowTheGroupEnds) {
  struct Case {
    const char* name;
    bool stopParent;
    bool stopGroup;
    bool strayCancelled;  // a Cancelled the group's stop did not cause
    const char* expected;
  };
  const Case cases[] = {
      {"all finish", false, false, false, ""},
      {"parent stopped", true, false, false, "cancelled"},
      {"group stopped", false, true, false, "cancelled"},
      {"stray Cancelled is a failure", false, false, true, "cancelled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::stop_source parent;
    FakeSleeper sleeper;
    TaskGroup group("test-group", parent.get_token());
    std::atomic<bool> waiterStopped{false};
    // Holding is needed only when some stop has to cut the sleep. In "all finish", the fake sleep
    // of 1 returns at once and the sleeper is never stopped.
    const bool waits = c.stopParent || c.stopGroup || c.strayCancelled;
    if (waits) sleeper.hold();
    group.spawn([&](std::stop_token stop) {
      try {
        sleeper.sleep(1, stop);
      } catch (const Cancelled&) {
        waiterStopped = true;
        throw;
      }
    });
    group.spawn([&](std::stop_token) {
      if (!c.strayCancelled) return;
      if (!sleeper.waitForHeld(1)) throw std::logic_error("never waited");
      // Thrown while no stop was requested, so it counts as a failure: it stops the waiting
      // sibling and is rethrown from wait() as Cancelled.
      throw Cancelled{};
    });
    if (c.stopParent || c.stopGroup) {
      // Waits until the sleeper is held, so the stop from outside lands during the sleep.
      ASSERT_TRUE(sleeper.waitForHeld(1));
    }
    if (c.stopParent) parent.request_stop();
    if (c.stopGroup) group.requestStop();
    EXPECT_EQ(outcome(group), c.expected);
    EXPECT_EQ(waiterStopped, waits);
  }
}

TEST(TaskGroup, AGroupMadeUnderAStoppedParentStopsAtOnce) {
  std::stop_source parent;
  parent.request_stop();
  TaskGroup group("test-group", parent.get_token());
  RealSleeper sleeper;
  // The parent was stopped before the group was made, so the hour-long sleep ends at once and
  // wait() reports Cancelled.
  group.spawn([&](std::stop_token stop) { sleeper.sleep(3600, stop); });
  EXPECT_EQ(outcome(group), "cancelled");
}

TEST(TaskGroup, DestroyingStopsAndJoins) {
  RealSleeper sleeper;
  std::atomic<bool> stopped{false};
  {
    TaskGroup group("test-group");
    group.spawn([&](std::stop_token stop) {
      try {
        sleeper.sleep(3600, stop);
      } catch (const Cancelled&) {
        stopped = true;
        throw;
      }
    });
  }
  // Leaving the scope with no wait() still stopped the sleeping task and waited for it, so the
  // flag is already set.
  EXPECT_TRUE(stopped);
}

}  // namespace
}  // namespace bv
