/*
 * Debug-only death tests for assertOnMainThread. The main thread is whichever thread last drained
 * a ManualMainQueue, and main-thread-only code run anywhere else aborts. The abort message
 * includes the enclosing function's name.
 */
#include "core/concurrency/main_thread.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/concurrency/observable.h"
#include "support/manual_main_queue.h"

namespace bv {
namespace {

#ifdef NDEBUG
TEST(MainThreadDeathTest, OnlyDebugBuildsCheck) { GTEST_SKIP() << "release builds check nothing"; }
#else

TEST(MainThreadDeathTest, MainThreadOnlyCodeStopsTheProgramOnAnotherThread) {
  // The threadsafe style re-runs the test binary for each death test, which gtest advises when
  // threads are in play.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ManualMainQueue queue;
        std::thread([] { assertOnMainThread(); }).join();
      },
      "TestBody.*is main-thread only and ran on another thread");
}

TEST(MainThreadDeathTest, TheThreadThatDrainsTheQueueBecomesTheMainThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ManualMainQueue queue;
  Observable<int> value(queue, 0);
  int seen = -1;
  auto subscription = value.subscribe([&](int v) { seen = v; });
  // Another thread drains: deliveries are on the main thread there, and the
  // test's own thread no longer is.
  std::thread([&] {
    queue.drain();
    // The thread that just drained is now the main thread, so this passes.
    assertOnMainThread();
  }).join();
  EXPECT_EQ(seen, 0);
  // After another thread's drain, the test's own thread is no longer the main thread.
  EXPECT_DEATH(assertOnMainThread(), "is main-thread only");
  queue.drain();
  // Draining here makes this thread the main thread again.
  assertOnMainThread();
}

#endif

}  // namespace
}  // namespace bv
