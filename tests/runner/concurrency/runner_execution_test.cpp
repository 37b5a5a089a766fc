// Executions beside their heartbeat, overlapping executions, and the runner
// under pause, resume, stop and start at any moment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "core/concurrency/cancelled.h"
#include "runner/draft_coordinator_executor.h"
#include "runner/fakes/runner_fixture.h"
#include "runner/fakes/work_server.h"
#include "runner/heartbeat.h"
#include "runner/runner.h"
#include "support/eventually.h"
#include "support/fixed_jitter_source.h"

namespace bv::test {
namespace {

using ::testing::ElementsAre;

// Holds the sleeper so each wait blocks until the test releases it. The runner has no executors,
// so steps run only through execute with a test executor.
class ExecutionTest : public RunnerFixture {
 protected:
  RunnerNotices notices;
  std::unique_ptr<Runner> runner;

  ExecutionTest() {
    sleeper->hold();
    // The no-op deleter lets the runner share the fixture's clock without owning it.
    runner = std::make_unique<Runner>(*client, Runner::Executors{}, Runner::defaultSupportedSteps(), config(),
                                      std::shared_ptr<Clock>(&clock, [](Clock*) {}));
    runner->setOnActiveWorkChange([this](const auto& w) { notices.work(w); });
  }
  ~ExecutionTest() override { runner.reset(); }
};

TEST_F(ExecutionTest, HeartbeatsEveryIntervalWhileTheStepRunsAndNoneAfter) {
  for (int i = 0; i < 3; ++i)
    transport->script(heartbeatRoute(), jsonAnswer(200, heartbeatJSON(HeartbeatDirective::continue_)));
  Gate finish;
  // The executor ignores its stop token and ends only when finish opens.
  LambdaExecutor executor([&](StepExecution&, std::stop_token) { finish.wait(); });
  std::jthread step([&] { runner->execute(claimOf(StepKind::chatTurn), executor); });
  // About 15 s and 30 s into a step of 40 s.
  ASSERT_TRUE(sleeper->waitForSleeps(1));
  sleeper->releaseOne();
  ASSERT_TRUE(sleeper->waitForSleeps(2));
  sleeper->releaseOne();
  ASSERT_TRUE(sleeper->waitForSleeps(3));
  finish.open();
  step.join();
  EXPECT_THAT(sleeper->durations(), ElementsAre(15, 15, 15));
  EXPECT_EQ(transport->count(heartbeatRoute()), 2u);
  // Releasing the wait that was pending when the step ended sends nothing more.
  sleeper->releaseAll();
  EXPECT_EQ(transport->count(heartbeatRoute()), 2u);
}

TEST_F(ExecutionTest, FailedHeartbeatsChangeNothingAndALaterContinueReplacesAStop) {
  // Scripted answers: a cut connection, handoff, a 500, then continue.
  transport->script(heartbeatRoute(), cutAnswer());
  transport->script(heartbeatRoute(), jsonAnswer(200, heartbeatJSON(HeartbeatDirective::handoff)));
  transport->script(heartbeatRoute(), jsonAnswer(500, ""));
  transport->script(heartbeatRoute(), jsonAnswer(200, heartbeatJSON(HeartbeatDirective::continue_)));
  StepExecution execution(claimOf(StepKind::chatTurn), *client, config());
  std::vector<HeartbeatDirective> seen;
  {
    // Leaving the block, the jthread's destructor requests stop and joins; runHeartbeat then
    // throws Cancelled, which is caught here.
    std::jthread beat([&](std::stop_token stop) {
      try {
        runHeartbeat(execution, stop);
      } catch (const Cancelled&) {
      }
    });
    // Each directive is read at a wait, before that wait's heartbeat. The start shows continue_;
    // the cut leaves it; handoff sets handoff; the 500 leaves handoff; continue replaces it.
    for (std::size_t n = 1; n <= 4; ++n) {
      ASSERT_TRUE(sleeper->waitForSleeps(n));
      seen.push_back(execution.directive());
      sleeper->releaseOne();
    }
    // Reaching the fifth wait means the fourth answer has been applied.
    ASSERT_TRUE(sleeper->waitForSleeps(5));
    seen.push_back(execution.directive());
  }
  using D = HeartbeatDirective;
  EXPECT_THAT(seen, ElementsAre(D::continue_, D::continue_, D::handoff, D::handoff, D::continue_));
}

// An earlier execution stays visible and stoppable while a later one
// overlaps it, whichever ends first.
TEST_F(ExecutionTest, OverlappingExecutionsLeaveTheOneStillRunningVisibleAndStoppable) {
  // Both orders run in one test; notices are cleared at the start of each round.
  for (const bool earlierEndsFirst : {false, true}) {
    SCOPED_TRACE(earlierEndsFirst ? "the earlier ends first" : "the later ends first");
    notices.clear();
    Gate loopEntered, loopFinish, captureEntered, captureFinish;
    HeartbeatDirective loopSaw = HeartbeatDirective::continue_;
    LambdaExecutor loopStep([&](StepExecution& execution, std::stop_token) {
      loopEntered.open();
      loopFinish.wait();
      // The directive is read after finish opens, so it shows whether cancelActiveWork reached
      // this execution.
      loopSaw = execution.directive();
    });
    LambdaExecutor captureStep([&](StepExecution&, std::stop_token) {
      captureEntered.open();
      captureFinish.wait();
    });
    const Date start = clock.now();
    // The clock never advances here, so both snapshots share the same start.
    const ActiveWorkSnapshot loopWork{"r-loop", StepKind::chatTurn, "Thinking…", start};
    const ActiveWorkSnapshot captureWork{"r-cap", StepKind::weeklyReviewMetrics, "Saving dashboard metrics…", start};

    std::jthread loop([&] { runner->execute(claimOf(StepKind::chatTurn, "r-loop"), loopStep); });
    ASSERT_TRUE(loopEntered.wait());
    std::jthread capture([&] { runner->execute(claimOf(StepKind::weeklyReviewMetrics, "r-cap"), captureStep); });
    ASSERT_TRUE(captureEntered.wait());
    // While both run, the later execution is the one shown.
    EXPECT_EQ(runner->activeWork(), captureWork);

    if (earlierEndsFirst) {
      loopFinish.open();
      loop.join();
      EXPECT_EQ(runner->activeWork(), captureWork);
      captureFinish.open();
      capture.join();
      // The loop ending first sends no notice, since the capture was and stays the shown work.
      EXPECT_THAT(notices.works(), ElementsAre(loopWork, captureWork, std::nullopt));
    } else {
      captureFinish.open();
      capture.join();
      // When the later one ends, the earlier one is shown again, and cancelActiveWork reaches it
      // as a stop directive.
      EXPECT_EQ(runner->activeWork(), loopWork);
      runner->cancelActiveWork();
      loopFinish.open();
      loop.join();
      EXPECT_EQ(loopSaw, HeartbeatDirective::stop);
      // The loop's snapshot is notified again when it becomes visible once more.
      EXPECT_THAT(notices.works(), ElementsAre(loopWork, captureWork, loopWork, std::nullopt));
    }
    EXPECT_EQ(runner->activeWork(), std::nullopt);
  }
}

// Pause, resume, stop, start, sleep, wake and cancel at random moments while
// the loop claims, drafts and commits: no step is committed twice, no two
// loops claim at once, and the runner still works afterwards.
TEST(RunnerUnderChurn, CommitsNothingTwiceAndKeepsOneLoop) {
  // A real APIClient talks to the WorkServer with stored device tokens, so claims, drafts and
  // commits go through the client.
  auto server = std::make_shared<WorkServer>();
  auto store = std::make_shared<InMemoryKeyStore>();
  store->saveDeviceTokens(
      DeviceTokens{"dev-1", "ws-1", "acme", "access-a", "2030-01-01T00:00:00Z", "refresh-a", TokenType::dpop});
  APIClient client(std::string(kBaseURL), server, store, "9.9.9-test");
  RunnerConfig config;
  config.sleep = std::make_shared<ScaledSleeper>();
  // A fixed jitter fraction makes every jittered wait the same on each run.
  config.random = std::make_shared<FixedJitterSource>(0.5);
  RunnerNotices notices;
  {
    Runner runner(client, {{StepKind::weeklyReviewDraft, std::make_shared<DraftCoordinatorExecutor>()}},
                  Runner::defaultSupportedSteps(), config);
    runner.setOnStatusChange([&](RunnerStatus s) { notices.status(s); });
    runner.setOnActiveWorkChange([&](const auto& w) { notices.work(w); });
    std::mt19937 random(20240601);
    // start appears twice, so it is drawn in 2 of the 8 picks.
    const std::function<void()> actions[] = {
        [&] { runner.pause(); },         [&] { runner.resume(); },
        [&] { runner.stop(); },          [&] { runner.start(); },
        [&] { runner.start(); },         [&] { runner.systemWillSleep({}); },
        [&] { runner.systemDidWake(); }, [&] { runner.cancelActiveWork(); },
    };
    runner.start();
    for (int i = 0; i < 300; ++i) {
      actions[random() % std::size(actions)]();
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    }
    // Left running, awake and unpaused, it goes on drafting.
    runner.systemDidWake();
    runner.resume();
    runner.start();
    // Counted after the final start, so three new commits show that the runner still drafts.
    const std::size_t before = server->commitsByKey().size();
    EXPECT_TRUE(eventually([&] { return server->commitsByKey().size() >= before + 3; }));
    runner.stop();
  }
  // These checks run after the runner is destroyed at the closing brace, so no thread can still
  // commit.
  for (const auto& [key, count] : server->commitsByKey()) EXPECT_EQ(count, 1) << key;
  EXPECT_EQ(server->mostClaimsAtOnce(), 1);
  const auto works = notices.works();
  ASSERT_FALSE(works.empty());
  // The last work notice clears the shown work.
  EXPECT_EQ(works.back(), std::nullopt);
}

}  // namespace
}  // namespace bv::test
