/*
 * Tests the lifecycle of WorkerThread. A stop request ends a job waiting in RealSleeper::sleep. An
 * exception thrown by the job is kept and rethrown by join and rethrowIfFailed. Destruction and
 * move-assignment stop and join the thread they hold, and WorkerThread::after starts its job only
 * once the earlier thread has ended. The waiting jobs sleep for an hour with the stop token, so
 * each test finishes quickly only if the stop wakes them.
 */
#include "core/concurrency/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

#include "core/concurrency/cancelled.h"
#include "core/concurrency/sleeper.h"
#include "core/scope/scope_guard.h"

namespace bv {
namespace {

TEST(WorkerThread, AStoppedLoopEndsNormally) {
  RealSleeper sleeper;
  std::atomic<bool> ended{false};
  WorkerThread worker("test-worker", [&](std::stop_token stop) {
    const ScopeGuard mark([&] { ended = true; });
    for (;;) sleeper.sleep(3600, stop);
  });
  worker.requestStop();
  // The endless loop can only be left through the sleeper throwing Cancelled, so a join that does
  // not throw shows that a stop-caused end is not kept as a failure.
  EXPECT_NO_THROW(worker.join());
  EXPECT_TRUE(ended);
  EXPECT_NO_THROW(worker.rethrowIfFailed());
}

TEST(WorkerThread, KeepsAFailureForJoin) {
  WorkerThread worker("test-worker", [](std::stop_token) { throw std::runtime_error("disk full"); });
  try {
    worker.join();
    FAIL() << "join did not rethrow";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "disk full");
  }
  // The failure stays stored after join has rethrown it, so it can be rethrown again.
  EXPECT_THROW(worker.rethrowIfFailed(), std::runtime_error);
}

TEST(WorkerThread, DestroyingStopsAndJoinsAWaitingLoop) {
  RealSleeper sleeper;
  std::atomic<bool> ended{false};
  {
    WorkerThread worker("test-worker", [&](std::stop_token stop) {
      try {
        sleeper.sleep(3600, stop);
      } catch (const Cancelled&) {
        ended = true;
        // Rethrowing lets Cancelled leave the job as it would without the catch; the destructor
        // must absorb it rather than let it escape the block.
        throw;
      }
    });
  }
  // The flag is already true here only because the destructor requested a stop and then waited for
  // the job to finish.
  EXPECT_TRUE(ended);
}

TEST(WorkerThread, MovingInStopsTheThreadHeldBefore) {
  RealSleeper sleeper;
  std::atomic<int> ended{0};
  auto waiting = [&](std::stop_token stop) {
    try {
      sleeper.sleep(3600, stop);
    } catch (const Cancelled&) {
      ++ended;
      throw;
    }
  };
  WorkerThread worker("test-worker", waiting);
  // Move-assignment stops the old thread and waits for it before returning, which is why exactly
  // one job has ended on the next line.
  worker = WorkerThread("test-worker", waiting);
  EXPECT_EQ(ended, 1);
  worker.requestStop();
  worker.join();
  EXPECT_EQ(ended, 2);
}

TEST(WorkerThread, AThreadStartedAfterAnotherBeginsOnceThatHasEnded) {
  RealSleeper sleeper;
  std::atomic<bool> firstEnded{false};
  std::atomic<bool> overlapped{false};
  std::promise<void> firstWaiting;
  WorkerThread first("test-first", [&](std::stop_token stop) {
    firstWaiting.set_value();
    const ScopeGuard mark([&] { firstEnded = true; });
    sleeper.sleep(3600, stop);
  });
  // Waiting ensures the first job has started before it is stopped and handed over.
  firstWaiting.get_future().wait();
  first.requestStop();
  // The caller does not wait for the stopped thread; the new one does.
  WorkerThread second =
      WorkerThread::after(std::move(first), "test-second", [&](std::stop_token) { overlapped = !firstEnded; });
  second.join();
  EXPECT_TRUE(firstEnded);
  // overlapped records firstEnded as the second job began; false means the first job's guard had
  // already run.
  EXPECT_FALSE(overlapped);
}

}  // namespace
}  // namespace bv
