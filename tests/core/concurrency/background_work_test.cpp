/*
 * Checks that ThreadedBackgroundWork runs each job on a thread other than the caller's. It also
 * checks that destroying the work requests a stop and waits for a running job to finish.
 */
#include "core/concurrency/background_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "core/concurrency/cancelled.h"

namespace bv {
namespace {

TEST(ThreadedBackgroundWorkTest, RunsJobsOffTheCallingThread) {
  ThreadedBackgroundWork work("test-work");
  std::promise<std::thread::id> ran;
  work.run([&](std::stop_token) { ran.set_value(std::this_thread::get_id()); });
  EXPECT_NE(ran.get_future().get(), std::this_thread::get_id());
}

TEST(ThreadedBackgroundWorkTest, DestructionStopsAndWaitsForRunningJobs) {
  std::atomic<bool> ended{false};
  std::promise<void> started;
  {
    ThreadedBackgroundWork work("test-work");
    work.run([&](std::stop_token stop) {
      started.set_value();
      std::mutex mutex;
      std::condition_variable_any wake;
      std::unique_lock lock(mutex);
      // The predicate is never true, so this wait returns only when the stop token fires. That
      // means the job can end only through the destructor's stop.
      wake.wait(lock, stop, [] { return false; });
      ended = true;
      // The job ends by throwing Cancelled, and the destructor does not let that escape the scope.
      throwIfCancelled(stop);
    });
    // This waits until the job is running, so the destructor meets a live job instead of a queued
    // one.
    started.get_future().wait();
  }
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace bv
