#include "core/concurrency/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "core/concurrency/cancelled.h"
#include "core/concurrency/sleeper.h"

namespace bv {
namespace {

TEST(WorkerThread, AStoppedLoopEndsNormally) {
  RealSleeper sleeper;
  std::atomic<bool> ended{false};
  WorkerThread worker([&](std::stop_token stop) {
    struct Mark {
      std::atomic<bool>& ended;
      ~Mark() { ended = true; }
    } mark{ended};
    for (;;) sleeper.sleep(3600, stop);
  });
  worker.requestStop();
  EXPECT_NO_THROW(worker.join());
  EXPECT_TRUE(ended);
  EXPECT_NO_THROW(worker.rethrowIfFailed());
}

TEST(WorkerThread, KeepsAFailureForJoin) {
  WorkerThread worker([](std::stop_token) { throw std::runtime_error("disk full"); });
  try {
    worker.join();
    FAIL() << "join did not rethrow";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "disk full");
  }
  EXPECT_THROW(worker.rethrowIfFailed(), std::runtime_error);
}

TEST(WorkerThread, DestroyingStopsAndJoinsAWaitingLoop) {
  RealSleeper sleeper;
  std::atomic<bool> ended{false};
  {
    WorkerThread worker([&](std::stop_token stop) {
      try {
        sleeper.sleep(3600, stop);
      } catch (const Cancelled&) {
        ended = true;
        throw;
      }
    });
  }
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
  WorkerThread worker(waiting);
  worker = WorkerThread(waiting);
  EXPECT_EQ(ended, 1);
  worker.requestStop();
  worker.join();
  EXPECT_EQ(ended, 2);
}

}  // namespace
}  // namespace bv
