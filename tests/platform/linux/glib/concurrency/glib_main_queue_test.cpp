/*
 * Tests GLibMainQueue by driving the default GLib main context on the test thread itself, so no
 * loop thread is started. The fixture's runUntil takes one context step at a time through
 * test::eventually until a condition holds or a time limit passes. Each test posts plain, delayed
 * or repeating work, then steps the context and checks what ran, when, and on which thread.
 */
#include "platform/linux/glib/glib_main_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/eventually.h"

namespace bv {
namespace {

using namespace std::chrono_literals;

// Iterates the default main context on the test thread until `done` or a
// deadline; the queue's work runs here.
class GLibMainQueueTest : public ::testing::Test {
 protected:
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 3000ms) {
    return test::eventually(
        [&] {
          // FALSE makes the step non-blocking: it returns at once when nothing is ready, so
          // test::eventually, not GLib, decides how long to wait.
          g_main_context_iteration(nullptr, FALSE);
          return done();
        },
        limit);
  }
  // Runs the context for a while, whatever happens.
  void spin(std::chrono::milliseconds time) {
    runUntil([] { return false; }, time);
  }

  GLibMainQueue queue;
};

TEST_F(GLibMainQueueTest, WorkPostedFromOtherThreadsRunsOnTheLoopThreadInOrder) {
  const auto loopThread = std::this_thread::get_id();
  std::mutex mutex;
  std::vector<int> order;
  bool allOnLoop = true;
  std::thread poster([&] {
    for (int i = 0; i < 50; ++i) {
      queue.post([&, i] {
        std::lock_guard lock(mutex);
        order.push_back(i);
        allOnLoop = allOnLoop && std::this_thread::get_id() == loopThread;
      });
    }
  });
  // Joining before stepping the context means all 50 callbacks are queued before any runs, so the
  // check sees the queue's own order.
  poster.join();
  ASSERT_TRUE(runUntil([&] {
    std::lock_guard lock(mutex);
    return order.size() == 50;
  }));
  EXPECT_TRUE(allOnLoop);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

TEST_F(GLibMainQueueTest, DelayedWorkWaitsAndCancelledWorkNeverRuns) {
  int ran = 0;
  int cancelledRan = 0;
  const auto start = std::chrono::steady_clock::now();
  auto later = queue.postAfter(0.05, [&] { ++ran; });
  auto cancelled = queue.postAfter(0.02, [&] { ++cancelledRan; });
  cancelled->cancel();
  cancelled->cancel();  // idempotent
  ASSERT_TRUE(runUntil([&] { return ran == 1; }));
  // This allows 5 ms of slack under the 0.05 s delay of `later`.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 45ms);
  // By now the 0.02 s deadline of `cancelled` is long past, so it would have run had the cancel
  // not held.
  spin(50ms);
  EXPECT_EQ(cancelledRan, 0);
  later->cancel();  // after it ran: nothing happens
}

TEST_F(GLibMainQueueTest, RepeatingWorkRunsUntilCancelledEvenFromInside) {
  int ticks = 0;
  // The handle is declared first so the callback can capture it by reference and cancel itself on
  // its third tick; the 60 ms spin then spans about six more 10 ms intervals.
  std::shared_ptr<MainQueueHandle> handle;
  handle = queue.every(0.01, [&] {
    if (++ticks == 3) handle->cancel();
  });
  ASSERT_TRUE(runUntil([&] { return ticks == 3; }));
  spin(60ms);
  EXPECT_EQ(ticks, 3);
}

TEST_F(GLibMainQueueTest, RefusesIntervalsThatAreNotPositive) {
  // NaN fails every comparison, so it is neither positive nor zero or below.
  for (double interval : {0.0, -1.0, std::nan("")}) {
    EXPECT_THROW(queue.every(interval, [] {}), std::invalid_argument) << interval;
  }
}

TEST_F(GLibMainQueueTest, CancellingFromAnotherThreadStopsPendingWork) {
  int ran = 0;
  auto handle = queue.postAfter(0.03, [&] { ++ran; });
  // The join makes the cancel finish before the context runs at all; the 80 ms spin is well past
  // the 0.03 s delay.
  std::thread([&] { handle->cancel(); }).join();
  spin(80ms);
  EXPECT_EQ(ran, 0);
}

TEST_F(GLibMainQueueTest, WorkThatThrowsDoesNotStopTheWorkAfterIt) {
  int ran = 0;
  queue.post([] { throw std::runtime_error("boom"); });
  queue.post([&] { ++ran; });
  ASSERT_TRUE(runUntil([&] { return ran == 1; }));
}

TEST_F(GLibMainQueueTest, TheLoopThreadIsTheMainThreadWhileItRuns) {
  EXPECT_FALSE(GLibMainQueue::isMainThread());  // nothing owns the context now
  bool inside = false;
  // A real loop on the default context makes the test thread own that context while
  // g_main_loop_run runs; the posted work quits the loop, so run returns only after it ran.
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  queue.post([&] {
    inside = GLibMainQueue::isMainThread();
    g_main_loop_quit(loop);
  });
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  EXPECT_TRUE(inside);
}

}  // namespace
}  // namespace bv
