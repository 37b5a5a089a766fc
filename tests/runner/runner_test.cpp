/*
 * Tests the Runner's poll-and-execute loop against a scripted fake transport. Each server answer
 * to a claim maps to one PollOutcome. A claimed step runs on the executor registered for its
 * StepKind, or else it is released. During execution the Runner publishes an active-work snapshot
 * through its callbacks and clears it afterwards. RunnerTest builds each Runner from the fixture's
 * client, config and clock, and records every status and work notice in `notices`. Tests that
 * replace `transport`, `client` or an executor must do so before makeRunner, which reads those
 * members as they stand at that moment.
 */
#include "runner/runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/concurrency/cancelled.h"
#include "runner/draft_rejection.h"
#include "runner/fakes/runner_fixture.h"

namespace bv::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using K = PollOutcome::Kind;

// Fixture that builds Runners whose status and active-work changes are recorded in `notices`, so
// tests can check the order in which they were published.
class RunnerTest : public RunnerFixture {
 protected:
  // Registered under weeklyReviewDraft by the no-argument makeRunner; its `runs` counter shows
  // whether a claim reached it.
  std::shared_ptr<LambdaExecutor> draft = std::make_shared<LambdaExecutor>();
  std::shared_ptr<LambdaExecutor> chat = std::make_shared<LambdaExecutor>();
  RunnerNotices notices;

  RunnerTest() {
    // Heartbeats wait in their first sleep; these tests never release one.
    sleeper->hold();
  }

  std::unique_ptr<Runner> makeRunner(Runner::Executors executors) {
    // The clock is wrapped in a shared_ptr with a no-op deleter. The runner then reads the
    // fixture's clock, so `clock.now()` in a test matches the runner's timestamps, and the runner
    // never deletes a member it does not own.
    auto runner = std::make_unique<Runner>(*client, std::move(executors), Runner::defaultSupportedSteps(), config(),
                                           std::shared_ptr<Clock>(&clock, [](Clock*) {}));
    // Both callbacks only forward into `notices`; tests read the recorded sequence back, for
    // example a snapshot, its progress update, then std::nullopt.
    runner->setOnStatusChange([this](RunnerStatus s) { notices.status(s); });
    runner->setOnActiveWorkChange([this](const auto& w) { notices.work(w); });
    return runner;
  }
  std::unique_ptr<Runner> makeRunner() {
    // Only draft and chat get executors. A claim for weeklyReviewMetrics or weeklyReviewFeedback
    // therefore finds none and is released, as the table below expects.
    return makeRunner({{StepKind::weeklyReviewDraft, draft}, {StepKind::chatTurn, chat}});
  }
};

// ElementsAre checks order as well as content: metrics, draft and chat, each at version 1.
TEST(RunnerDefaults, OffersMetricsDraftAndChatTurnInVersionOne) {
  EXPECT_THAT(Runner::defaultSupportedSteps(),
              ElementsAre(SupportedStep{StepKind::weeklyReviewMetrics, 1},
                          SupportedStep{StepKind::weeklyReviewDraft, 1}, SupportedStep{StepKind::chatTurn, 1}));
}

TEST(ActiveWorkLabels, NameTheStepKind) {
  EXPECT_EQ(activeWorkLabel(StepKind::weeklyReviewMetrics), "Saving dashboard metrics…");
  EXPECT_EQ(activeWorkLabel(StepKind::weeklyReviewFeedback), "Collecting feedback…");
  EXPECT_EQ(activeWorkLabel(StepKind::weeklyReviewDraft), "Drafting weekly review…");
  EXPECT_EQ(activeWorkLabel(StepKind::chatTurn), "Thinking…");
}

// Table of claim answers. The outcome's second field echoes the idle or wait delay, for example
// idleJSON(30) giving 30, and its fourth field echoes minProtocolVersion, for example 3. `after`
// lists the routes sent after the claim; only releases appear there. `draftRuns` is 1 only when a
// draft claim reaches the draft executor.
TEST_F(RunnerTest, EachClaimAnswerGivesItsOutcome) {
  const struct {
    const char* name;
    FakeAnswer answer;
    PollOutcome outcome;
    std::vector<std::string> after;  // requests after the claim
    int draftRuns;
  } cases[] = {
      {"idle", jsonAnswer(200, idleJSON(30)), {K::idle, 30, std::nullopt, 0}, {}, 0},
      {"wait",
       jsonAnswer(200, waitJSON(WaitReason::macIncompatible, 10)),
       {K::wait, 10, WaitReason::macIncompatible, 0},
       {},
       0},
      {"expired",
       jsonAnswer(200, R"({"result":"expired","reason":"capture_expired","serverPaused":false})"),
       PollOutcome::of(K::expired),
       {},
       0},
      {"upgrade",
       jsonAnswer(200, R"({"result":"upgrade_required","minProtocolVersion":3})"),
       {K::upgradeRequired, 0, std::nullopt, 3},
       {},
       0},
      {"draft runs",
       jsonAnswer(200, claimedJSON(claimOf(StepKind::weeklyReviewDraft))),
       PollOutcome::of(K::executed),
       {},
       1},
      {"draft of another version is released",
       jsonAnswer(200, claimedJSON(claimOf(StepKind::weeklyReviewDraft, "r1", 2))),
       PollOutcome::of(K::released),
       {releaseRoute()},
       0},
      {"metrics has no executor in the loop",
       jsonAnswer(200, claimedJSON(claimOf(StepKind::weeklyReviewMetrics))),
       PollOutcome::of(K::released),
       {releaseRoute()},
       0},
      {"feedback is not offered",
       jsonAnswer(200, claimedJSON(claimOf(StepKind::weeklyReviewFeedback))),
       PollOutcome::of(K::released),
       {releaseRoute()},
       0},
      {"server error", jsonAnswer(500, ""), PollOutcome::of(K::failed), {}, 0},
      {"undecodable", jsonAnswer(200, R"({"result":"later"})"), PollOutcome::of(K::failed), {}, 0},
      {"cut", cutAnswer(), PollOutcome::of(K::failed), {}, 0},
  };
  // Each case rebuilds transport, client, draft executor and runner in this order, so routes and
  // run counts from an earlier case never leak into the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    transport = std::make_shared<FakeTransport>();
    client = makeClient(true);
    draft = std::make_shared<LambdaExecutor>();
    auto runner = makeRunner();
    transport->script(kClaimRoute, c.answer);
    // Releases fail (nothing scripted): a failed release is dropped.
    EXPECT_EQ(runner->pollOnce(std::nullopt, {}), c.outcome);
    // The claim is always the first request; a released claim adds releaseRoute() after it.
    std::vector<std::string> expected{kClaimRoute};
    expected.insert(expected.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(transport->routes(), expected);
    EXPECT_EQ(draft->runs, c.draftRuns);
  }
}

// The claim body carries the protocol version, the client version string, the supported steps, the
// capture passed to pollOnce and the fixture's power. The second argument of idleJSON is true
// here, which is what makes serverPaused() true afterwards.
TEST_F(RunnerTest, ClaimsOfferTheStepsThePowerAndTheCapture) {
  auto runner = makeRunner();
  transport->script(kClaimRoute, jsonAnswer(200, idleJSON(30, true)));
  const ClaimCapture capture{"run-9", "ir-1", "grant-1"};
  runner->pollOnce(capture, {});
  // The first request's body is decoded back into a ClaimRequest, so the whole request is compared
  // at once rather than field by field.
  const ClaimRequest sent = decodeClaimRequest(json::Node(bodyOf(transport->requests().at(0))));
  EXPECT_EQ(sent, (ClaimRequest{1, "9.9.9-test", Runner::defaultSupportedSteps(), capture, power}));
  // The answer's pause flag is recorded, whatever the answer.
  EXPECT_TRUE(runner->serverPaused());
}

// A client made without a session short-circuits both pollOnce (giving noSession) and
// reportPresence, so the transport records no route at all.
TEST_F(RunnerTest, WithoutASessionNothingIsSent) {
  client = makeClient(false);
  auto runner = makeRunner();
  EXPECT_EQ(runner->pollOnce(std::nullopt, {}), PollOutcome::of(K::noSession));
  runner->reportPresence();
  EXPECT_THAT(transport->routes(), IsEmpty());
}

// Executor failures of three kinds, thrown while the caller's stop token is empty, are absorbed by
// pollOnce, which still reports executed.
TEST_F(RunnerTest, AFailedOrCancelledStepStillCountsAsExecuted) {
  const std::function<void()> endings[] = {
      [] { throw StepError::stopped(); },
      [] { throw DraftRejection::uncitedMarker("[A1]"); },
      // Work cut short by a directive, without a stop of the loop.
      [] { throw Cancelled{}; },
  };
  for (const auto& end : endings) {
    // `end` is captured by reference; that is sound because each runner is used only within its
    // own loop iteration.
    auto failing = std::make_shared<LambdaExecutor>([&](StepExecution&, std::stop_token) { end(); });
    auto runner = makeRunner({{StepKind::weeklyReviewDraft, failing}});
    transport->script(kClaimRoute, jsonAnswer(200, claimedJSON(claimOf(StepKind::weeklyReviewDraft))));
    EXPECT_EQ(runner->pollOnce(std::nullopt, {}), PollOutcome::of(K::executed));
  }
}

// Unlike the cases above, a Cancelled that comes from the caller's own stop token leaves pollOnce
// as an exception. This holds whether the stop arrives during the claim request or inside the
// step.
TEST_F(RunnerTest, AStopOfTheLoopIsNotAnOutcome) {
  auto runner = makeRunner();
  std::stop_source stop;
  // Stopped during the claim.
  FakeAnswer claim = jsonAnswer(200, idleJSON(30));
  // The `before` hook runs as the fake transport handles the claim, so the stop lands in the
  // middle of the request.
  claim.before = [&](const HTTPRequest&, std::stop_token) { stop.request_stop(); };
  transport->script(kClaimRoute, claim);
  EXPECT_THROW(runner->pollOnce(std::nullopt, stop.get_token()), Cancelled);

  // Stopped during the step.
  std::stop_source stop2;
  // The executor requests stop on the caller's source, then checks only its own token. The throw
  // therefore shows that the token handed to the executor follows the caller's stop.
  auto stopped = std::make_shared<LambdaExecutor>([&](StepExecution&, std::stop_token s) {
    stop2.request_stop();
    throwIfCancelled(s);
  });
  auto runner2 = makeRunner({{StepKind::weeklyReviewDraft, stopped}});
  transport->script(kClaimRoute, jsonAnswer(200, claimedJSON(claimOf(StepKind::weeklyReviewDraft))));
  EXPECT_THROW(runner2->pollOnce(std::nullopt, stop2.get_token()), Cancelled);
}

// execute publishes a snapshot of claim id, kind, the kind's activeWorkLabel and the start time
// before the executor runs. A progress label replaces statusLabel. The repeated label yields no
// second notice, so there are three notices for two reports, and the last one is std::nullopt.
TEST_F(RunnerTest, ExecutionPublishesTheActiveWorkWithItsProgressAndClearsIt) {
  auto runner = makeRunner();
  const Date start = clock.now();
  std::optional<ActiveWorkSnapshot> during;
  LambdaExecutor executor([&](StepExecution& execution, std::stop_token) {
    during = runner->activeWork();
    execution.reportProgress("Streaming reply…");
    execution.reportProgress("Streaming reply…");
  });
  runner->execute(claimOf(StepKind::chatTurn, "r7"), executor);

  const ActiveWorkSnapshot first{"r7", StepKind::chatTurn, "Thinking…", start};
  ActiveWorkSnapshot streaming = first;
  streaming.statusLabel = "Streaming reply…";
  EXPECT_EQ(during, first);
  EXPECT_THAT(notices.works(), ElementsAre(first, streaming, std::nullopt));
  EXPECT_EQ(runner->activeWork(), std::nullopt);
}

// Exceptions leave execute as the executor threw them, with DraftRejection compared by value. The
// active work is still cleared after a throw.
TEST_F(RunnerTest, AnExecutorsFailurePassesThroughUnchanged) {
  auto runner = makeRunner();
  LambdaExecutor rejecting([](StepExecution&, std::stop_token) { throw DraftRejection::unknownReceipt("r9"); });
  try {
    runner->execute(claimOf(StepKind::weeklyReviewDraft), rejecting);
    ADD_FAILURE() << "no failure";
  } catch (const DraftRejection& e) {
    EXPECT_EQ(e, DraftRejection::unknownReceipt("r9"));
  }
  LambdaExecutor cancelled([](StepExecution&, std::stop_token) { throw Cancelled{}; });
  EXPECT_THROW(runner->execute(claimOf(StepKind::weeklyReviewDraft), cancelled), Cancelled);
  EXPECT_EQ(runner->activeWork(), std::nullopt);
}

// With nothing executing, cancelActiveWork changes nothing. Called during a step, it turns that
// step's directive into stop, which the executor then observes.
TEST_F(RunnerTest, CancelReachesTheExecutingStepOnly) {
  auto runner = makeRunner();
  runner->cancelActiveWork();  // nothing runs: nothing happens
  HeartbeatDirective seen = HeartbeatDirective::continue_;
  LambdaExecutor executor([&](StepExecution& execution, std::stop_token) {
    runner->cancelActiveWork();
    seen = execution.directive();
  });
  runner->execute(claimOf(StepKind::chatTurn), executor);
  EXPECT_EQ(seen, HeartbeatDirective::stop);
}

}  // namespace
}  // namespace bv::test
