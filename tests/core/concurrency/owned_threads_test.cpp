/*
 * Tests a set of owned threads: each start() runs a function on a new thread that receives a stop
 * token. Destroying the set stops and joins every thread, and threads that end on their own are
 * joined early. A sink installed for each test captures log output, so the tests can check that a
 * stop is logged as nothing and that a failure is logged as one line.
 */
#include "core/concurrency/owned_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/concurrency/sleeper.h"
#include "core/log/log.h"
#include "core/scope/scope_guard.h"
#include "support/eventually.h"

namespace bv {
namespace {

// Guards logged, because the sink is called from the owned threads while the test thread reads the
// text.
std::mutex logMutex;
std::string logged;

void recordLog(log::Level, std::string_view domain, std::string_view message) {
  std::lock_guard lock(logMutex);
  logged.append(domain).append(": ").append(message).push_back('\n');
}

class OwnedThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard lock(logMutex);
    logged.clear();
    log::setSink(&recordLog);
  }
  // Clears the sink so that no later logging writes into this fixture's string.
  void TearDown() override { log::setSink(nullptr); }

  std::string log() {
    std::lock_guard lock(logMutex);
    return logged;
  }
};

TEST_F(OwnedThreadsTest, RunsEachFunctionOnAThreadOfItsOwn) {
  // From the expected log line, the first argument is the log domain and the second names the work
  // in failure messages.
  OwnedThreads threads("test", "work", "test-work");
  std::promise<std::thread::id> first, second;
  threads.start([&](std::stop_token) { first.set_value(std::this_thread::get_id()); });
  threads.start([&](std::stop_token) { second.set_value(std::this_thread::get_id()); });
  const std::thread::id a = first.get_future().get();
  const std::thread::id b = second.get_future().get();
  EXPECT_NE(a, std::this_thread::get_id());
  EXPECT_NE(a, b);
}

TEST_F(OwnedThreadsTest, DestroyingStopsEveryThreadAndJoinsIt) {
  RealSleeper sleeper;
  std::atomic<int> ended{0};
  std::atomic<int> started{0};
  {
    OwnedThreads threads("test", "work", "test-work");
    for (int i = 0; i < 3; ++i) {
      threads.start([&](std::stop_token stop) {
        ++started;
        // Counts the thread's end even when the sleep leaves through Cancelled.
        const ScopeGuard count([&] { ++ended; });
        sleeper.sleep(3600, stop);
      });
    }
    while (started < 3) std::this_thread::yield();
  }
  EXPECT_EQ(ended, 3);
  EXPECT_EQ(log(), "");  // a stop is a normal end
}

TEST_F(OwnedThreadsTest, ThreadsThatEndedAreJoinedAndOnlyTheirFailureIsLogged) {
  RealSleeper sleeper;
  OwnedThreads threads("test", "the report", "test-report");
  std::promise<void> waiting;
  threads.start([&](std::stop_token stop) {
    waiting.set_value();
    sleeper.sleep(3600, stop);
  });
  waiting.get_future().wait();
  // These two end at once: one normally and one with an exception, whose message is logged as
  // "<domain>: <work> failed: <what>; that work is dropped".
  threads.start([](std::stop_token) {});
  threads.start([](std::stop_token) { throw std::runtime_error("disk full"); });

  // The waiting thread stays; the two that ended go, the failing one with a line.
  EXPECT_TRUE(test::eventually([&] { return threads.unfinished() == 1; }));
  EXPECT_EQ(log(), "test: the report failed: disk full; that work is dropped\n");
}

}  // namespace
}  // namespace bv
