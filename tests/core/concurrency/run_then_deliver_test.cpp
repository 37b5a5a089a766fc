/*
 * Tests running a job off the main thread and delivering its outcome to an owner, held through a
 * weak_ptr, on the main queue. The fixture wires manual background work and a manual main queue
 * into OffMainThread, so each test decides when jobs run and when deliveries happen. Cases cover
 * values, failures and Cancelled, the choice of who logs a failure, owners that have gone,
 * LatestOnly keeping only the newest start's reply and stopping passed jobs, and reports that
 * arrive before the outcome. The final tests cover SerialQueue's ordering, its logging, and
 * deferred start.
 */
#include "core/concurrency/run_then_deliver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/concurrency/background_work.h"
#include "core/concurrency/serial_queue.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/manual_background_work.h"
#include "support/manual_main_queue.h"

namespace bv {
namespace {

// The target of deliveries. The fixture holds it through a shared_ptr, so tests can reset it and
// make every weak_ptr to it expire.
struct Owner {
  std::vector<std::string> delivered;
};

class RunThenDeliverTest : public ::testing::Test {
 protected:
  ManualMainQueue queue;
  test::ManualBackgroundWork work;
  // Bundles the background work, the main queue and the log domain that failures are logged under.
  OffMainThread where{work, queue, log::domain::app};
  std::shared_ptr<Owner> owner = std::make_shared<Owner>();

  // Runs job off the main thread and records "value X" or "error <message>" on the owner when the
  // main queue delivers.
  void deliverText(std::function<std::string(std::stop_token)> job) {
    runThenDeliver(where, std::weak_ptr(owner), "reading the text", std::move(job),
                   [](Owner& o, Outcome<std::string> outcome) {
                     o.delivered.push_back(outcome.ok() ? "value " + outcome.value() : "error " + outcome.error());
                   });
  }
};

TEST_F(RunThenDeliverTest, DeliversTheValueOrTheFailureOnTheMainQueueOnly) {
  struct Case {
    const char* name;
    std::function<std::string(std::stop_token)> job;
    std::vector<std::string> delivered;
    std::vector<std::string> logged;
  };
  const std::vector<Case> cases = {
      {"value", [](std::stop_token) { return std::string("hello"); }, {"value hello"}, {}},
      {"failure",
       [](std::stop_token) -> std::string { throw std::runtime_error("disk gone"); },
       {"error disk gone"},
       {"reading the text failed: disk gone; its owner shows the outcome"}},
      {"cancelled", [](std::stop_token) -> std::string { throw Cancelled{}; }, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    owner->delivered.clear();
    test::CapturedLog log;
    deliverText(c.job);
    work.runAll();
    // work.runAll() has finished the job here, but nothing reaches the owner until the queue
    // drains.
    EXPECT_TRUE(owner->delivered.empty()) << "delivered before the main queue ran";
    queue.drain();
    EXPECT_EQ(owner->delivered, c.delivered);
    EXPECT_EQ(log.messages(log::domain::app), c.logged);
  }
}

// An owner with its own log line gets the exception itself and nothing is
// logged for it.
TEST_F(RunThenDeliverTest, AnOwnerThatLogsItselfGetsTheFailureUnlogged) {
  struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
  test::CapturedLog log;
  runThenDeliver(
      where, std::weak_ptr(owner), "asking", [] { throw Refused("no"); },
      [](Owner& o, Outcome<void> outcome) {
        try {
          // With FailureLog::byOwner, the outcome carries the exception itself as an
          // exception_ptr, so the owner can rethrow it and catch its own type.
          std::rethrow_exception(outcome.failure());
        } catch (const Refused& refused) {
          o.delivered.push_back(std::string("refused: ") + refused.what());
        }
      },
      FailureLog::byOwner);
  work.runAll();
  queue.drain();
  EXPECT_EQ(owner->delivered, (std::vector<std::string>{"refused: no"}));
  EXPECT_TRUE(log.records().empty()) << log.text();
}

// Nobody is left to show the outcome; a failure is still logged, whoever
// would have logged it.
TEST_F(RunThenDeliverTest, DropsTheOutcomeOfAnOwnerThatHasGoneAndLogsItsFailure) {
  test::CapturedLog log;
  bool ran = false;
  deliverText([&](std::stop_token) {
    ran = true;
    return std::string("late");
  });
  runThenDeliver(
      where, std::weak_ptr(owner), "asking", []() -> int { throw std::runtime_error("no answer"); },
      [](Owner& o, Outcome<int>) { o.delivered.push_back("delivered"); }, FailureLog::byOwner);
  // Both jobs run here, then the owner goes before the queue delivers. The text's value is dropped
  // silently, while the failure is logged despite byOwner, with the "owner has gone" wording.
  work.runAll();
  std::weak_ptr<Owner> gone = owner;
  owner.reset();
  queue.drain();
  EXPECT_TRUE(ran);
  // Expired even with two deliveries still queued, so those deliveries held no strong reference to
  // the owner.
  EXPECT_TRUE(gone.expired());
  EXPECT_EQ(log.messages(log::domain::app),
            (std::vector<std::string>{"asking failed: no answer; its owner has gone, so nothing shows it"}));
}

TEST_F(RunThenDeliverTest, TakesJobsWithoutAStopTokenAndWithoutAValueAndMoveOnlyValues) {
  runThenDeliver(
      where, std::weak_ptr(owner), "saving", [] {},
      [](Owner& o, Outcome<void> outcome) { o.delivered.push_back(outcome.ok() ? "saved" : "not saved"); });
  runThenDeliver(
      where, std::weak_ptr(owner), "making", [] { return std::make_unique<int>(7); },
      [](Owner& o, Outcome<std::unique_ptr<int>> outcome) { o.delivered.push_back(std::to_string(*outcome.value())); });
  work.runAll();
  queue.drain();
  EXPECT_EQ(owner->delivered, (std::vector<std::string>{"saved", "7"}));
}

// Replies arrive in any order; only the newest start's reply reaches the
// owner, and none once the owner has gone.
TEST_F(RunThenDeliverTest, LatestOnlyDeliversTheNewestStartsReplyAlone) {
  struct Case {
    const char* name;
    std::vector<std::string> starts;  // each start's value; "!" fails
    // Indexes into starts: {1, 0} runs the newer job first and the older one after it.
    std::vector<int> finishOrder;     // which start's job ends when
    bool dropAfter = false;
    bool ownerGoes = false;
    std::vector<std::string> delivered;
    std::vector<std::string> logged;
  };
  const std::vector<Case> cases = {
      {"older ends last", {"old", "new"}, {1, 0}, false, false, {"value new"}, {}},
      {"older ends first", {"old", "new"}, {0, 1}, false, false, {"value new"}, {}},
      {"three starts", {"a", "b", "c"}, {2, 0, 1}, false, false, {"value c"}, {}},
      {"an older failure is logged, not shown",
       {"!", "new"},
       {0, 1},
       false,
       false,
       {"value new"},
       {"loading failed: no answer; a newer start or a drop passed it, so nothing shows it"}},
      {"dropped", {"old"}, {0}, true, false, {}, {}},
      {"owner gone", {"old", "new"}, {0, 1}, false, true, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    owner = std::make_shared<Owner>();
    LatestOnly latest;
    std::vector<std::string> delivered;
    test::CapturedLog log;
    for (const std::string& value : c.starts) {
      runThenDeliver(
          where, latest, std::weak_ptr(owner), "loading",
          [value] {
            if (value == "!") throw std::runtime_error("no answer");
            return value;
          },
          [&delivered](Owner&, Outcome<std::string> outcome) {
            delivered.push_back(outcome.ok() ? "value " + outcome.value() : "error " + outcome.error());
          });
    }
    if (c.dropAfter) latest.drop();
    // Takes the queued jobs out so they can be run in the case's order. clear() puts the
    // moved-from vector into a known empty state.
    auto jobs = std::move(work.jobs);
    work.jobs.clear();
    // Each job gets an empty stop_token here, so what counts is only the order in which the
    // replies are queued.
    for (int index : c.finishOrder) jobs[static_cast<std::size_t>(index)](std::stop_token());
    if (c.ownerGoes) owner.reset();
    queue.drain();
    EXPECT_EQ(delivered, c.delivered);
    EXPECT_EQ(log.messages(log::domain::app), c.logged);
  }
}

// A job passed by a newer start or a drop is asked to stop through the
// token it takes; the newest runs on, until the work itself stops.
TEST_F(RunThenDeliverTest, LatestOnlyAsksAPassedJobToStop) {
  struct Case {
    const char* name;
    int starts;
    bool dropAfter;
    bool workStops;
    std::vector<bool> stopped;  // each start's job, as it runs
  };
  const std::vector<Case> cases = {
      {"newer start", 2, false, false, {true, false}},
      {"three starts", 3, false, false, {true, true, false}},
      {"dropped", 1, true, false, {true}},
      {"the work stops", 1, false, true, {true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LatestOnly latest;
    std::vector<bool> stopped;
    for (int i = 0; i < c.starts; ++i) {
      runThenDeliver(
          where, latest, std::weak_ptr(owner), "reading",
          [&stopped](std::stop_token stop) { stopped.push_back(stop.stop_requested()); }, [](Owner&, Outcome<void>) {});
    }
    if (c.dropAfter) latest.drop();
    std::stop_source workStop;
    if (c.workStops) workStop.request_stop();
    auto jobs = std::move(work.jobs);
    work.jobs.clear();
    // The jobs run only after all starts and any drop, so each job sees whether it has already
    // been passed.
    for (auto& job : jobs) job(workStop.get_token());
    queue.drain();
    EXPECT_EQ(stopped, c.stopped);
  }
}

// Replies of jobs on real threads.
class RunThenDeliverThreads : public ::testing::Test {
 protected:
  ManualMainQueue queue;
  // These members outlive the ThreadedBackgroundWork made inside each test, so jobs still running
  // at its end can touch them.
  std::shared_ptr<Owner> owner = std::make_shared<Owner>();
  LatestOnly latest;
  std::atomic<int> ended = 0;
};

// A job that waits until it is stopped ends once a newer start passes it.
TEST_F(RunThenDeliverThreads, LatestOnlyStopsThePassedJobOnItsThread) {
  ThreadedBackgroundWork work("test-work");
  OffMainThread where{work, queue, log::domain::app};
  const auto start = [&](std::string value) {
    runThenDeliver(
        where, latest, std::weak_ptr(owner), "waiting",
        [this, value](std::stop_token stop) {
          if (value == "first") {
            std::mutex mutex;
            std::condition_variable_any woken;
            std::unique_lock lock(mutex);
            // The predicate never becomes true, so only the stop token ends this wait: that
            // happens once the second start passes this job, and the job then still returns
            // "first".
            woken.wait(lock, stop, [] { return false; });
          }
          ++ended;
          return value;
        },
        [](Owner& o, Outcome<std::string> outcome) { o.delivered.push_back(outcome.value()); });
  };
  start("first");
  start("second");
  // Both jobs end, yet only "second" is delivered; the passed job's reply is dropped.
  ASSERT_TRUE(test::eventually(queue, [&] { return ended.load() == 2 && !owner->delivered.empty(); }));
  EXPECT_EQ(owner->delivered, (std::vector<std::string>{"second"}));
}

// On real threads, replies racing each other: the last start's reply alone
// arrives, whatever order the jobs end in.
TEST_F(RunThenDeliverThreads, LatestOnlyAmongRacingReplies) {
  {
    ThreadedBackgroundWork work("test-work");
    OffMainThread where{work, queue, log::domain::app};
    constexpr int kStarts = 8;
    for (int i = 0; i < kStarts; ++i) {
      runThenDeliver(
          where, latest, std::weak_ptr(owner), "racing",
          [this, i] {
            // The earlier starts end last.
            std::this_thread::sleep_for(std::chrono::milliseconds(kStarts - i));
            ++ended;
            return std::to_string(i);
          },
          [](Owner& o, Outcome<std::string> outcome) { o.delivered.push_back(outcome.value()); });
    }
    ASSERT_TRUE(test::eventually(queue, [&] { return ended.load() == kStarts; }));
  }
  queue.drain();
  EXPECT_EQ(owner->delivered, (std::vector<std::string>{"7"}));
}

// Partial results reach the owner in order, before the outcome; none once
// the owner has gone.
TEST_F(RunThenDeliverTest, ReportsArriveInOrderBeforeTheOutcome) {
  std::vector<std::string> seen;
  const auto start = [&] {
    runReportingThenDeliver<int>(
        where, std::weak_ptr(owner), "counting",
        [](std::stop_token, const auto& report) {
          // Reports 1 and 2 are queued before the outcome, and each reaches the owner in that
          // order.
          report(1);
          report(2);
          return std::string("done");
        },
        [&seen](Owner&, int value) { seen.push_back(std::to_string(value)); },
        [&seen](Owner&, Outcome<std::string> outcome) { seen.push_back(outcome.value()); });
  };
  start();
  work.runAll();
  queue.drain();
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "done"}));

  seen.clear();
  start();
  work.runAll();
  owner.reset();
  // The owner went before the drain, so neither the reports nor the outcome arrive.
  queue.drain();
  EXPECT_TRUE(seen.empty());
}

TEST(SerialQueueTest, RunsJobsInOrderAndTakesACancelledJobAsANormalEnd) {
  test::CapturedLog log;
  std::vector<int> ran;
  {
    SerialQueue queue(log::domain::app, "writing", "test-queue");
    queue.run([&](std::stop_token) { ran.push_back(1); });
    queue.run([](std::stop_token) { throw Cancelled{}; });
    queue.run([](std::stop_token) { throw std::runtime_error("full"); });
    queue.run([&](std::stop_token) { ran.push_back(2); });
  }
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  // Cancelled is not logged. A failure is logged with "the next job runs", and job 2 still runs.
  EXPECT_EQ(log.messages(log::domain::app), (std::vector<std::string>{"writing failed: full; the next job runs"}));
}

TEST(SerialQueueTest, AQueueStartedLaterKeepsWhatIsQueuedUntilThenInOrder) {
  std::mutex mutex;
  std::vector<int> ran;
  // Set just before start(): a job that runs earlier sees it unset.
  std::atomic<bool> started = false;
  std::atomic<int> ranBeforeStart = 0;
  const auto job = [&](int n) {
    return [&, n](std::stop_token) {
      if (!started) ++ranBeforeStart;
      // Jobs run off this thread, so ran is guarded.
      const std::lock_guard lock(mutex);
      ran.push_back(n);
    };
  };
  SerialQueue queue(log::domain::app, "writing", "test-queue", SerialQueue::Start::later);
  queue.run(job(1));
  queue.run(job(2));
  started = true;
  queue.start();
  queue.run(job(3));
  // After flush() all three jobs have run, with 1 and 2 held until start() and 3 after them.
  queue.flush();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(ranBeforeStart, 0);

  // One never started still runs what it holds, when flushed or when it goes.
  std::vector<int> held;
  {
    SerialQueue never(log::domain::app, "writing", "test-queue", SerialQueue::Start::later);
    never.run([&](std::stop_token) { held.push_back(1); });
  }
  EXPECT_EQ(held, std::vector<int>{1});
}

}  // namespace
}  // namespace bv
