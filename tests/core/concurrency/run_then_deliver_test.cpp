#include "core/concurrency/run_then_deliver.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/concurrency/serial_queue.h"
#include "support/log_capture.h"
#include "support/manual_background_work.h"
#include "support/manual_main_queue.h"

namespace bv {
namespace {

struct Owner {
  std::vector<std::string> delivered;
};

class RunThenDeliverTest : public ::testing::Test {
 protected:
  ManualMainQueue queue;
  test::ManualBackgroundWork work;
  OffMainThread where{work, queue, log::domain::app};
  std::shared_ptr<Owner> owner = std::make_shared<Owner>();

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
  work.runAll();
  std::weak_ptr<Owner> gone = owner;
  owner.reset();
  queue.drain();
  EXPECT_TRUE(ran);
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

TEST(SerialQueueTest, RunsJobsInOrderAndTakesACancelledJobAsANormalEnd) {
  test::CapturedLog log;
  std::vector<int> ran;
  {
    SerialQueue queue(log::domain::app, "writing");
    queue.run([&](std::stop_token) { ran.push_back(1); });
    queue.run([](std::stop_token) { throw Cancelled{}; });
    queue.run([](std::stop_token) { throw std::runtime_error("full"); });
    queue.run([&](std::stop_token) { ran.push_back(2); });
  }
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_EQ(log.messages(log::domain::app), (std::vector<std::string>{"writing failed: full; the next job runs"}));
}

}  // namespace
}  // namespace bv
