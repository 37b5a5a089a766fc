// The claim loop on its own thread, driven through a held fake sleeper: the
// loop sits in each wait until the test lets it go on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "api/client/server_answers.h"
#include "api/client/server_return_wait.h"
#include "core/concurrency/cancelled.h"
#include "runner/draft_coordinator_executor.h"
#include "runner/fakes/runner_fixture.h"
#include "runner/runner.h"
#include "runner/server_wait.h"
#include "support/eventually.h"
#include "support/manual_main_queue.h"

namespace bv::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// Holds the sleeper so the loop blocks in each wait. By default, draft handles weeklyReviewDraft,
// and notices record every status and work change.
class LoopTest : public RunnerFixture {
 protected:
  // A shared_ptr, so a test can swap it before makeRunner and read its runs afterwards.
  std::shared_ptr<LambdaExecutor> draft = std::make_shared<LambdaExecutor>();
  RunnerNotices notices;
  std::unique_ptr<Runner> runner;

  LoopTest() { sleeper->hold(); }
  ~LoopTest() override {
    // The runner stops and joins its threads before the fakes go.
    runner.reset();
  }

  void makeRunner(Runner::Executors executors) {
    // The no-op deleter lets the runner share the fixture's clock without owning it.
    runner = std::make_unique<Runner>(*client, std::move(executors), Runner::defaultSupportedSteps(), config(),
                                      std::shared_ptr<Clock>(&clock, [](Clock*) {}));
    runner->setOnStatusChange([this](RunnerStatus s) { notices.status(s); });
    runner->setOnActiveWorkChange([this](const auto& w) { notices.work(w); });
  }
  void makeRunner() { makeRunner({{StepKind::weeklyReviewDraft, draft}}); }

  // Lets the loop on until it sits in its n-th wait.
  void untilSleep(std::size_t n) {
    // Waits for the first sleep, then releases one wait at a time, each time waiting for the next
    // one, until n have begun. For n = 3: wait for 1, release, reach 2, release, reach 3. The n-th
    // wait stays held.
    ASSERT_TRUE(sleeper->waitForSleeps(1));
    while (sleeper->count() < n) {
      const std::size_t now = sleeper->count();
      sleeper->releaseOne();
      ASSERT_TRUE(sleeper->waitForSleeps(now + 1));
    }
  }

  // The first wait of the loop from the from-th sleep on, passing over the
  // heartbeat's waits (15 s) of a step that ran meanwhile.
  double loopWait(std::size_t from = 0) {
    // Looks at sleeps from+1 to from+9 and returns the first that is not 15 s. It fails with -1 if
    // a sleep never begins or all nine are heartbeat waits.
    for (std::size_t n = from + 1; n < from + 10; ++n) {
      if (!sleeper->waitForSleeps(n)) break;
      const double d = sleeper->durations()[n - 1];
      if (d != 15) return d;
    }
    ADD_FAILURE() << "the loop did not wait";
    return -1;
  }

  void scriptPresence(int n = 1) {
    for (int i = 0; i < n; ++i) transport->script(kPresenceRoute, jsonAnswer(200, presenceJSON()));
  }

  // A fixed pause on purpose: it shows that nothing more happens (a second
  // loop, an early release) within it.
  static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }
};

TEST_F(LoopTest, BacksOffWhileTheServerIsDown) {
  makeRunner();
  runner->start();
  // Each claim fails because nothing is scripted.
  untilSleep(9);
  // The backoff doubles from 2 s and is capped at 90 s, so 64 s is followed by 90 s rather than
  // 128 s.
  EXPECT_THAT(sleeper->durations(), ElementsAre(2, 4, 8, 16, 32, 64, 90, 90, 90));
  EXPECT_EQ(runner->status(), RunnerStatus::unreachable);
  // Nine failures give a single unreachable notice, because a status is notified only when it
  // changes.
  EXPECT_THAT(notices.statuses(), ElementsAre(RunnerStatus::unreachable));
  // A presence report that failed is tried again before every claim.
  EXPECT_EQ(transport->count(kPresenceRoute), 9u);
  EXPECT_EQ(transport->count(kClaimRoute), 9u);
}

TEST_F(LoopTest, TheServersReturnEndsTheBackoffButNoOtherWait) {
  makeRunner();
  runner->start();
  untilSleep(5);
  // Another request reached the server: the loop claims at once, and a
  // claim that fails again backs off from the start.
  runner->serverIsBack();
  ASSERT_TRUE(sleeper->waitForSleeps(6));
  // The next claim also fails, so the backoff starts again at 2 s.
  EXPECT_THAT(sleeper->durations(), ElementsAre(2, 4, 8, 16, 32, 2));
  EXPECT_EQ(transport->count(kClaimRoute), 6u);

  // Answered, the loop waits the server's time, which a return does not end.
  scriptPresence();
  transport->script(kClaimRoute, jsonAnswer(200, idleJSON(30)));
  // Releasing the 2 s wait lets the presence report and the idle claim through.
  sleeper->releaseOne();
  ASSERT_TRUE(sleeper->waitForSleeps(7));
  EXPECT_EQ(sleeper->durations().back(), 30);
  const auto stopsBefore = sleeper->stopsAsked();
  runner->serverIsBack();
  // An unchanged stop count shows the 30 s wait was left running.
  EXPECT_EQ(sleeper->stopsAsked(), stopsBefore);
  EXPECT_EQ(sleeper->count(), 7u);
  EXPECT_EQ(sleeper->held(), 1u);
  EXPECT_EQ(runner->status(), RunnerStatus::idle);
}

TEST_F(LoopTest, TheServersReturnEndsOnlyABackoffAfterClaimsThatReachedNothing) {
  const struct {
    const char* name;
    std::optional<FakeAnswer> claim;  // none: nothing answers
    bool ended;
  } cases[] = {
      {"nothing answered the claims", std::nullopt, true},
      {"a gateway answered them", jsonAnswer(502, "<html>Bad gateway</html>"), false},
      {"the server is unavailable", jsonAnswer(503, "{}"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManualMainQueue queue;
    ServerAnswers answers(queue);
    transport = std::make_shared<FakeTransport>();
    client = makeClient(true);
    sleeper = std::make_shared<FakeSleeper>();
    sleeper->hold();
    makeRunner();
    // ServerReturnWait watches the shared answers and calls serverIsBack when it decides the
    // server has returned.
    runner->followServer(std::make_shared<ServerReturnWait>(answers, queue, [this] { runner->serverIsBack(); }));
    // With no claim given, nothing is scripted and each claim fails unanswered.
    for (int i = 0; c.claim && i < 3; ++i) transport->script(kClaimRoute, *c.claim);
    runner->start();
    // Three failed claims leave the loop held in its 8 s wait.
    untilSleep(3);
    const auto stopsBefore = sleeper->stopsAsked();

    // Another request answers; the shortest backoff (2 s) has run since.
    answers.noteUnreached();
    answers.noteAnswered();
    queue.advance(2);
    if (c.ended) {
      ASSERT_TRUE(sleeper->waitForSleeps(4));
      EXPECT_THAT(sleeper->durations(), ElementsAre(2, 4, 8, 2));
    } else {
      EXPECT_EQ(sleeper->stopsAsked(), stopsBefore);
      EXPECT_EQ(sleeper->count(), 3u);
    }
    // The runner is reset before queue and answers go out of scope, since the wait refers to both.
    runner.reset();
  }
}

TEST_F(LoopTest, EachOutcomeSetsTheStatusAndTheWait) {
  // Jitter at its lowest point shows which waits are jittered (× 0.8).
  jitter->setFraction(0);
  const struct {
    const char* name;
    FakeAnswer claim;
    std::function<void(StepExecution&, std::stop_token)> step;
    RunnerStatus status;
    double wait;
  } cases[] = {
      {"idle", jsonAnswer(200, idleJSON(30)), {}, RunnerStatus::idle, 24},
      {"wait", jsonAnswer(200, waitJSON(WaitReason::macBusy, 10)), {}, RunnerStatus::idle, 8},
      {"incompatible Mac",
       jsonAnswer(200, waitJSON(WaitReason::macIncompatible, 10)),
       {},
       RunnerStatus::incompatible,
       8},
      {"upgrade",
       jsonAnswer(200, R"({"result":"upgrade_required","minProtocolVersion":3})"),
       {},
       RunnerStatus::incompatible,
       16},
      {"expired", jsonAnswer(200, R"({"result":"expired","reason":"capture_expired"})"), {}, RunnerStatus::idle, 16},
      {"released", jsonAnswer(200, claimedJSON(claimOf(StepKind::weeklyReviewMetrics))), {}, RunnerStatus::idle, 16},
      {"executed", jsonAnswer(200, claimedJSON(claimOf(StepKind::weeklyReviewDraft))), {}, RunnerStatus::idle, 0.5},
      {"failed step", jsonAnswer(200, claimedJSON(claimOf(StepKind::weeklyReviewDraft))),
       [](StepExecution&, std::stop_token) { throw StepError::staleAttempt(); }, RunnerStatus::idle, 0.5},
      {"failed claim", jsonAnswer(503, ""), {}, RunnerStatus::unreachable, 1.6},
      {"server paused", jsonAnswer(200, idleJSON(30, true)), {}, RunnerStatus::pausedRemote, 24},
      // What the server asks for is waited at least a second and at most a day.
      {"idle at once", jsonAnswer(200, idleJSON(0)), {}, RunnerStatus::idle, 1},
      {"wait in the past", jsonAnswer(200, waitJSON(WaitReason::macBusy, -5)), {}, RunnerStatus::idle, 1},
      {"idle for a second, jittered", jsonAnswer(200, idleJSON(1)), {}, RunnerStatus::idle, 1},
      {"idle for ages",
       jsonAnswer(200, idleJSON(std::numeric_limits<std::int64_t>::max())),
       {},
       RunnerStatus::idle,
       kMaxServerWaitSeconds},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case resets the runner first, so the old loop stops before its fakes are replaced.
    runner.reset();
    transport = std::make_shared<FakeTransport>();
    client = makeClient(true);
    sleeper = std::make_shared<FakeSleeper>();
    sleeper->hold();
    draft = std::make_shared<LambdaExecutor>(c.step);
    makeRunner();
    scriptPresence();
    transport->script(kClaimRoute, c.claim);
    runner->start();
    // loopWait skips the heartbeat waits of a step that ran.
    EXPECT_EQ(loopWait(), c.wait);
    EXPECT_EQ(runner->status(), c.status);
  }
}

TEST_F(LoopTest, OnlyAMacIncompatibleWaitOrAnUpgradeKeepsTheErrorCount) {
  const struct {
    const char* name;
    FakeAnswer third;
    double thirdWait, fourthWait;
  } cases[] = {
      {"mac_incompatible keeps it", jsonAnswer(200, waitJSON(WaitReason::macIncompatible, 10)), 10, 8},
      {"upgrade keeps it", jsonAnswer(200, R"({"result":"upgrade_required","minProtocolVersion":3})"), 20, 8},
      {"mac_busy resets it", jsonAnswer(200, waitJSON(WaitReason::macBusy, 10)), 10, 2},
      {"idle resets it", jsonAnswer(200, idleJSON(10)), 10, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    runner.reset();
    transport = std::make_shared<FakeTransport>();
    client = makeClient(true);
    sleeper = std::make_shared<FakeSleeper>();
    sleeper->hold();
    makeRunner();
    scriptPresence();
    transport->script(kClaimRoute, cutAnswer());
    transport->script(kClaimRoute, cutAnswer());
    transport->script(kClaimRoute, c.third);
    // The fourth claim fails for want of a scripted answer.
    runner->start();
    untilSleep(4);
    EXPECT_THAT(sleeper->durations(), ElementsAre(2, 4, c.thirdWait, c.fourthWait));
  }
}

TEST_F(LoopTest, PresenceIsReportedBeforeTheFirstClaimAndAfterEachStart) {
  makeRunner();
  // The second presence answer serves the report after the restart.
  scriptPresence(2);
  for (int i = 0; i < 4; ++i) transport->script(kClaimRoute, jsonAnswer(200, idleJSON(30)));
  runner->start();
  untilSleep(3);
  // Presence is reported once, and before the first claim; it is not repeated before later claims.
  EXPECT_THAT(transport->routes(), ElementsAre(kPresenceRoute, kClaimRoute, kClaimRoute, kClaimRoute));
  const PresenceRequest sent = decodePresenceRequest(json::Node(bodyOf(transport->requests().at(0))));
  EXPECT_EQ(sent.availability, PresenceAvailability::available);
  // The report carries the fixture's power reading.
  EXPECT_EQ(sent.power, power);

  runner->stop();
  runner->start();
  ASSERT_TRUE(sleeper->waitForSleeps(4));
  const auto routes = transport->routes();
  // The routes from index 4 on are the restarted loop's, which reports presence again before its
  // claim.
  EXPECT_THAT(std::vector<std::string>(routes.begin() + 4, routes.end()), ElementsAre(kPresenceRoute, kClaimRoute));
}

TEST_F(LoopTest, WithoutASessionTheLoopRestsAndShowsNotPaired) {
  client = makeClient(false);
  makeRunner();
  runner->start();
  untilSleep(3);
  // Without a session the loop rests 1 s each time and sends no request.
  EXPECT_THAT(sleeper->durations(), ElementsAre(1, 1, 1));
  EXPECT_EQ(runner->status(), RunnerStatus::notPaired);
  EXPECT_THAT(transport->routes(), IsEmpty());
}

TEST_F(LoopTest, APauseDuringAClaimSkipsItsOutcomeButNotItsStep) {
  const struct {
    const char* name;
    std::string claim;
    int runs;
  } cases[] = {
      {"idle", idleJSON(30, true), 0},
      {"claimed", claimedJSON(claimOf(StepKind::weeklyReviewDraft), true), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    runner.reset();
    transport = std::make_shared<FakeTransport>();
    client = makeClient(true);
    sleeper = std::make_shared<FakeSleeper>();
    sleeper->hold();
    notices.clear();
    // during is checked only when the step ran.
    RunnerStatus during = RunnerStatus::stopped;
    draft = std::make_shared<LambdaExecutor>([&](StepExecution&, std::stop_token) { during = runner->status(); });
    makeRunner();
    scriptPresence();
    FakeAnswer answer = jsonAnswer(200, c.claim);
    // The pause happens while the claim is in flight, before its answer is handled.
    answer.before = [&](const HTTPRequest&, std::stop_token) { runner->pause(); };
    transport->script(kClaimRoute, answer);
    runner->start();
    // A rest follows, not the outcome's wait; the answer's pause flag was still recorded.
    EXPECT_EQ(loopWait(), 1);
    EXPECT_EQ(runner->status(), RunnerStatus::paused);
    EXPECT_TRUE(runner->serverPaused());
    // The claim's outcome never set idle.
    EXPECT_THAT(notices.statuses(), Not(Contains(RunnerStatus::idle)));
    EXPECT_EQ(draft->runs, c.runs);
    if (c.runs > 0) {
      // The claimed step still ran, and it saw the paused status.
      EXPECT_EQ(during, RunnerStatus::paused);
    }
  }
}

TEST_F(LoopTest, AServerPauseLearntWhileWorkingShowsOnceTheStepEnds) {
  Gate entered, finish;
  draft = std::make_shared<LambdaExecutor>([&](StepExecution&, std::stop_token) {
    entered.open();
    finish.wait();
  });
  makeRunner();
  scriptPresence();
  transport->script(kClaimRoute, jsonAnswer(200, claimedJSON(claimOf(StepKind::weeklyReviewDraft))));
  runner->start();
  ASSERT_TRUE(entered.wait());
  EXPECT_EQ(runner->status(), RunnerStatus::working);
  // A server pause learnt mid-step leaves working shown until the step ends.
  runner->noteServerPaused(true);
  EXPECT_EQ(runner->status(), RunnerStatus::working);
  finish.open();
  // Two work notices: the step shown, then cleared.
  ASSERT_TRUE(notices.waitForWorks([](const auto& w) { return w.size() == 2; }));
  // The post-step wait stays 0.5 s while pausedRemote now shows.
  EXPECT_EQ(loopWait(), 0.5);
  EXPECT_EQ(runner->status(), RunnerStatus::pausedRemote);
  EXPECT_THAT(notices.statuses(), ElementsAre(RunnerStatus::working, RunnerStatus::pausedRemote));
}

TEST_F(LoopTest, PauseSleepAndLockShowAsTheySay) {
  makeRunner();
  scriptPresence(8);
  runner->pause();
  EXPECT_EQ(runner->status(), RunnerStatus::paused);
  // The pause set before the start is cleared by the start, and the first claim fails for want of
  // a script.
  runner->start();  // a start clears the pause
  untilSleep(1);    // the claim failed
  runner->pause();
  EXPECT_EQ(runner->status(), RunnerStatus::paused);
  untilSleep(2);
  // The 2 s backoff is followed by a 1 s rest: a paused loop does not claim.
  EXPECT_THAT(sleeper->durations(), ElementsAre(2, 1));
  runner->stop();
  // Stopping keeps the pause shown.
  EXPECT_EQ(runner->status(), RunnerStatus::paused);

  runner->sessionLocked();
  EXPECT_TRUE(runner->isLocked());
  runner->resume();
  // resume clears the lock as well as the pause; with the loop stopped, stopped shows.
  EXPECT_FALSE(runner->isLocked());
  EXPECT_EQ(runner->status(), RunnerStatus::stopped);

  // Asleep, a running loop rests and shows paused until the wake.
  runner->systemWillSleep({});
  runner->start();
  ASSERT_TRUE(sleeper->waitForSleeps(3));
  EXPECT_EQ(sleeper->durations().back(), 1);
  EXPECT_EQ(runner->status(), RunnerStatus::paused);
  // Still one claim: an asleep loop rests without claiming.
  EXPECT_EQ(transport->count(kClaimRoute), 1u);
  runner->systemDidWake();
  EXPECT_EQ(runner->status(), RunnerStatus::paused);  // until the loop passes again
  untilSleep(4);
  EXPECT_EQ(sleeper->durations().back(), 4);  // the second failed claim in a row
  EXPECT_EQ(runner->status(), RunnerStatus::unreachable);
}

TEST_F(LoopTest, EachSignalReportsTheAvailabilityOfTheMomentAndLearnsTheServersPause) {
  makeRunner();
  const struct {
    const char* name;
    std::function<void()> signal;
    PresenceAvailability sent;
  } steps[] = {
      {"pause", [&] { runner->pause(); }, PresenceAvailability::paused},
      {"resume", [&] { runner->resume(); }, PresenceAvailability::available},
      {"sleep", [&] { runner->systemWillSleep({}); }, PresenceAvailability::sleeping},
      {"lock while asleep", [&] { runner->sessionLocked(); }, PresenceAvailability::sleeping},
      {"wake", [&] { runner->systemDidWake(); }, PresenceAvailability::available},
      {"unlock", [&] { runner->sessionUnlocked(); }, PresenceAvailability::available},
  };
  std::size_t sent = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    // Each answer says the server paused this runner.
    transport->script(kPresenceRoute, jsonAnswer(200, presenceJSON(true)));
    step.signal();
    // Each report runs on its own; wait for this one before the next signal.
    ASSERT_TRUE(eventually([&] { return transport->count(kPresenceRoute) > sent; }));
    // Exactly one report per signal.
    ASSERT_EQ(transport->count(kPresenceRoute), ++sent);
    const PresenceRequest body = decodePresenceRequest(json::Node(bodyOf(transport->requests().back())));
    EXPECT_EQ(body.availability, step.sent);
  }
  // The answers said the server has paused this runner.
  EXPECT_TRUE(eventually([&] { return runner->serverPaused(); }));
}

TEST_F(LoopTest, TheSleepIsHeldUntilTheSleepingReportHasEnded) {
  const struct {
    const char* name;
    FakeAnswer answer;
  } cases[] = {
      {"sent", jsonAnswer(200, presenceJSON())},
      {"failed", jsonAnswer(503, "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    runner.reset();
    transport = std::make_shared<FakeTransport>();
    client = makeClient(true);
    makeRunner();
    Gate answered;
    FakeAnswer answer = c.answer;
    // The report's answer is held until the test opens the gate, keeping the sleeping report in
    // flight.
    answer.before = [&](const HTTPRequest&, std::stop_token stop) { answered.wait(stop); };
    transport->script(kPresenceRoute, answer);
    std::atomic<bool> released{false};
    // The SleepHold callback marks when the runner lets the sleep go.
    runner->systemWillSleep(SleepHold([&] { released = true; }));
    ASSERT_TRUE(eventually([&] { return transport->count(kPresenceRoute) == 1; }));
    EXPECT_EQ(decodePresenceRequest(json::Node(bodyOf(transport->requests().back()))).availability,
              PresenceAvailability::sleeping);
    // After 50 ms with the report still open, the hold must not have been released.
    settle();
    EXPECT_FALSE(released);
    answered.open();
    // The hold is released both after a sent report and after a failed one.
    EXPECT_TRUE(eventually([&] { return released.load(); }));
  }
  // Without a session there is nothing to report: the hold goes at once.
  runner.reset();
  transport = std::make_shared<FakeTransport>();
  client = makeClient(false);
  makeRunner();
  std::atomic<bool> released{false};
  runner->systemWillSleep(SleepHold([&] { released = true; }));
  EXPECT_TRUE(eventually([&] { return released.load(); }));
  EXPECT_EQ(transport->count(kPresenceRoute), 0u);
}

TEST_F(LoopTest, StartingTwiceOrRestartingAtOnceLeavesOneLoop) {
  makeRunner();
  runner->start();
  runner->start();
  ASSERT_TRUE(sleeper->waitForSleeps(1));
  settle();
  // Two starts give one loop: one held wait and one claim.
  EXPECT_EQ(sleeper->held(), 1u);
  EXPECT_EQ(transport->count(kClaimRoute), 1u);

  // Two restarts in a row leave a single waiting loop.
  runner->stop();
  runner->start();
  runner->stop();
  runner->start();
  ASSERT_TRUE(sleeper->waitForSleeps(2));
  settle();
  // Stopped loops end at once, even in a wait: only the last one waits.
  EXPECT_EQ(sleeper->held(), 1u);
}

TEST_F(LoopTest, AStopDuringAClaimIsNoFailure) {
  Gate entered;
  FakeAnswer slow = jsonAnswer(200, idleJSON(30));
  // The claim is held until the runner's stop token fires, so stop lands mid-claim.
  slow.before = [&](const HTTPRequest&, std::stop_token stop) {
    entered.open();
    Gate never;
    never.wait(stop);
  };
  makeRunner();
  scriptPresence();
  transport->script(kClaimRoute, slow);
  runner->start();
  ASSERT_TRUE(entered.wait());
  runner->stop();
  // Started again, the first failure still waits 2 s: the stop counted no error.
  runner->start();
  ASSERT_TRUE(sleeper->waitForSleeps(1));
  // The restarted loop's claim fails for want of a script, and its backoff starts at 2 s.
  EXPECT_THAT(sleeper->durations(), ElementsAre(2));
  // A single unreachable notice, which comes from that restart's failure.
  EXPECT_THAT(notices.statuses(), ElementsAre(RunnerStatus::unreachable));
}

TEST_F(LoopTest, AStopWhileAStepRunsEndsItPromptlyAndCommitsNothing) {
  Gate modelAsked;
  FakeAnswer slow = jsonAnswer(200, R"({"kind":"draft","title":"T","markdown":"x","citations":[],"model":"m"})");
  // The model request blocks until the runner's stop token fires, so the stop lands mid-step.
  slow.before = [&](const HTTPRequest&, std::stop_token stop) {
    modelAsked.open();
    Gate never;
    never.wait(stop);
  };
  makeRunner({{StepKind::weeklyReviewDraft, std::make_shared<DraftCoordinatorExecutor>()}});
  scriptPresence();
  transport->script(kClaimRoute, jsonAnswer(200, claimedJSON(claimOf(StepKind::weeklyReviewDraft))));
  transport->script(kInferRoute, slow);
  transport->script(commitRoute(), jsonAnswer(200, commitJSON(5)));
  runner->start();
  ASSERT_TRUE(modelAsked.wait());
  runner->stop();
  // The step's work is shown and then cleared.
  ASSERT_TRUE(notices.waitForWorks([](const auto& w) { return w.size() == 2 && !w.back(); }));
  EXPECT_EQ(runner->status(), RunnerStatus::stopped);
  EXPECT_EQ(transport->count(commitRoute()), 0u);
  // No 0.5 s post-step wait, as the loop ended with the step.
  EXPECT_THAT(sleeper->durations(), Not(Contains(0.5)));
  EXPECT_THAT(notices.statuses(), ElementsAre(RunnerStatus::working, RunnerStatus::stopped));
}

TEST_F(LoopTest, AHeartbeatThatSaysStopEndsTheDraftBeforeItsCommitAndTheLoopGoesOn) {
  Gate modelAsked;
  FakeAnswer slow = jsonAnswer(200, R"({"kind":"draft","title":"T","markdown":"x","citations":[],"model":"m"})");
  // The model answers only once the heartbeat has taken the stop directive
  // (its next wait has begun): the draft finishes, and is not committed.
  slow.before = [&](const HTTPRequest&, std::stop_token) {
    modelAsked.open();
    ASSERT_TRUE(sleeper->waitForSleeps(2));
  };
  makeRunner({{StepKind::weeklyReviewDraft, std::make_shared<DraftCoordinatorExecutor>()}});
  scriptPresence();
  transport->script(kClaimRoute, jsonAnswer(200, claimedJSON(claimOf(StepKind::weeklyReviewDraft))));
  transport->script(kInferRoute, slow);
  // Only one heartbeat answer is scripted: stop.
  transport->script(heartbeatRoute(), jsonAnswer(200, heartbeatJSON(HeartbeatDirective::stop)));
  runner->start();
  ASSERT_TRUE(modelAsked.wait());
  ASSERT_TRUE(sleeper->waitForSleeps(1));  // the heartbeat's first wait
  EXPECT_THAT(sleeper->durations(), ElementsAre(15));
  // Releasing the heartbeat's first wait sends the heartbeat, whose answer says stop.
  sleeper->releaseOne();
  ASSERT_TRUE(notices.waitForWorks([](const auto& w) { return w.size() == 2; }));
  // loopWait(1) skips the heartbeat's first wait and finds the loop's 0.5 s wait.
  EXPECT_EQ(loopWait(1), 0.5);
  EXPECT_EQ(transport->count(heartbeatRoute()), 1u);
  EXPECT_EQ(transport->count(commitRoute()), 0u);
  EXPECT_EQ(runner->status(), RunnerStatus::idle);
  for (const HTTPRequest& r : transport->requests()) {
    if (FakeTransport::routeOf(r) == heartbeatRoute()) {
      // Each heartbeat sends the claim's attempt id and generation.
      EXPECT_EQ(bodyOf(r), json::parse(R"({"attemptId":"att-1","generation":1})"));
    }
  }
}

TEST_F(LoopTest, AStaleAttemptFailsTheStepOnlyAndIsNotRetried) {
  makeRunner({{StepKind::weeklyReviewDraft, std::make_shared<DraftCoordinatorExecutor>()}});
  scriptPresence();
  transport->script(kClaimRoute, jsonAnswer(200, claimedJSON(claimOf(StepKind::weeklyReviewDraft))));
  transport->script(kInferRoute,
                    jsonAnswer(200, R"({"kind":"draft","title":"T","markdown":"x","citations":[],"model":"m"})"));
  // The commit answers 409 stale_attempt.
  transport->script(commitRoute(), jsonAnswer(409, errorJSON("stale_attempt")));
  runner->start();
  ASSERT_TRUE(notices.waitForWorks([](const auto& w) { return w.size() == 2; }));
  EXPECT_EQ(loopWait(), 0.5);
  // One claim, one model request and one commit: the stale attempt is not retried.
  EXPECT_THAT(routesWithoutPresence(), ElementsAre(kClaimRoute, kInferRoute, commitRoute()));
  // The failure is the step's alone, so the runner stays idle.
  EXPECT_EQ(runner->status(), RunnerStatus::idle);
}

}  // namespace
}  // namespace bv::test
