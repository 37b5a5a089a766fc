/*
 * Tests StepExecution on its own. Commits are retried, with a receipt lookup after a failed
 * attempt, and each failure is mapped to a StepError or an APIError. Commits are fenced on the
 * worker revision and keep their key. Work is cancelled by heartbeat directives. Repeated progress
 * labels are dropped, and release is sent at most once. The fixture builds each execution for a
 * chatTurn claim on the shared client, collecting progress labels in `progress`. commitOutcome and
 * sent() flatten results and routes to short strings so that table cases compare as plain values.
 * Cases that swap transport, client or sleeper must do so before make(), which reads them.
 */
#include "runner/step_execution.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stop_token>
#include <string>
#include <vector>

#include "api/client/api_error.h"
#include "core/concurrency/cancelled.h"
#include "runner/fakes/runner_fixture.h"

namespace bv::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The idempotency key for every commit in this file; receiptRoute(kKey) is therefore the only
// lookup route the fake answers.
const std::string kKey = "r1:step:0";

// Any fixed result will do. The fencing test checks that it arrives unchanged in every commit
// body.
StepResult someResult() { return StepResult{DraftResult{1, "T", "M", {}, {}}}; }

class StepExecutionTest : public RunnerFixture {
 protected:
  std::vector<std::string> progress;

  // Takes a config so cases can change commitAttempts or the sleeper; progress labels land in
  // `progress`.
  std::unique_ptr<StepExecution> make(RunnerConfig c) {
    return std::make_unique<StepExecution>(claimOf(StepKind::chatTurn), *client, std::move(c),
                                           [this](const std::string& label) { progress.push_back(label); });
  }
  std::unique_ptr<StepExecution> make() { return make(config()); }

  // "ok <receipt> rev <n>", or the failure by type and case.
  std::string commitOutcome(StepExecution& execution) {
    // StepError is caught before APIError, so each failure is named by its own type. On success,
    // commitJSON(5) without an explicit receipt reads "ok rcp-1 rev 5".
    try {
      const CommitResponse answer = execution.commit(someResult(), kKey);
      return "ok " + answer.receiptId + " rev " + std::to_string(answer.workerRevision);
    } catch (const StepError& e) {
      return std::string("StepError ") + e.what();
    } catch (const APIError& e) {
      return "APIError " + std::string(caseName(e.kind()));
    }
  }

  // Short names of the requests sent: commit, receipt, refresh.
  std::vector<std::string> sent() const {
    std::vector<std::string> out;
    for (const std::string& r : transport->routes()) {
      // Routes other than the three known ones are kept verbatim, so an unexpected request shows
      // up in a failure message.
      if (r == commitRoute())
        out.push_back("commit");
      else if (r == receiptRoute(kKey))
        out.push_back("receipt");
      else if (r == "POST session/refresh")
        out.push_back("refresh");
      else
        out.push_back(r);
    }
    return out;
  }
};

// One commit scenario. `script` lists answers queued per route in the order given. `attempts`
// becomes commitAttempts. `sleeps` are the durations the fake sleeper recorded, in seconds.
struct CommitCase {
  const char* name;
  std::vector<std::pair<std::string, FakeAnswer>> script;  // "commit" / "receipt" / "refresh"
  std::int64_t attempts;
  std::string outcome;
  std::vector<std::string> requests;
  std::vector<double> sleeps;
};

// A 404 not_found is the lookup's way of saying no receipt exists for the key.
FakeAnswer notFound() { return jsonAnswer(404, errorJSON("not_found")); }

// Worked case, 429 with retry-after 5: the commit is rate-limited, the sleeper waits the header's
// 5 seconds, and the lookup finds no receipt. After the 1-second retry delay the second commit
// returns revision 6, so the sleeps are {5, 1}. A retry-after of 0 still waits 1 second. Stale
// attempt, rejections, disabled and an unrecoverable 401 end at once with no lookup. With three
// cuts the sleeps number only two, as they fall between attempts. With one attempt, as in "not
// found", there is no sleep.
TEST_F(StepExecutionTest, CommitRetriesLooksUpReceiptsAndMapsFailures) {
  // An unrecoverable 401 maps to this fenced rejection, after one refresh attempt that also
  // answers 401.
  const std::string rejectedFenced = R"(StepError commitRejected({"error":"fenced","message":"unauthorized"}))";
  const std::vector<CommitCase> cases = {
      {"committed", {{"commit", jsonAnswer(200, commitJSON(5))}}, 3, "ok rcp-1 rev 5", {"commit"}, {}},
      {"stale attempt: no lookup",
       {{"commit", jsonAnswer(409, errorJSON("stale_attempt"))}},
       3,
       "StepError staleAttempt",
       {"commit"},
       {}},
      {"stale revision",
       {{"commit", jsonAnswer(409, errorJSON("stale_revision"))}},
       3,
       R"(StepError commitRejected({"error":"stale_revision","message":"m"}))",
       {"commit"},
       {}},
      {"idempotency conflict",
       {{"commit", jsonAnswer(409, errorJSON("idempotency_conflict"))}},
       3,
       R"(StepError commitRejected({"error":"idempotency_conflict","message":"m"}))",
       {"commit"},
       {}},
      {"invalid",
       {{"commit", jsonAnswer(422, errorJSON("invalid"))}},
       3,
       R"(StepError commitRejected({"error":"invalid","message":"m"}))",
       {"commit"},
       {}},
      {"disabled is fenced",
       {{"commit", jsonAnswer(403, errorJSON("disabled"))}},
       3,
       R"x(StepError commitRejected({"error":"fenced","message":"disabled({\"error\":\"disabled\",\"message\":\"m\"})"}))x",
       {"commit"},
       {}},
      {"unrecoverable 401 is fenced",
       {{"commit", jsonAnswer(401, "")}, {"refresh", jsonAnswer(401, "")}},
       3,
       rejectedFenced,
       {"commit", "refresh"},
       {}},
      {"cut, then the receipt answers",
       {{"commit", cutAnswer()}, {"receipt", jsonAnswer(200, commitJSON(7, "rcp-7"))}},
       3,
       "ok rcp-7 rev 7",
       {"commit", "receipt"},
       {}},
      {"429 with retry-after waits for it, then the retry delay",
       {{"commit", jsonAnswer(429, errorJSON("rate_limited"), {{"retry-after", "5"}})},
        {"receipt", notFound()},
        {"commit", jsonAnswer(200, commitJSON(6))}},
       3,
       "ok rcp-1 rev 6",
       {"commit", "receipt", "commit"},
       {5, 1}},
      {"429 with a retry-after of 0 still waits a second",
       {{"commit", jsonAnswer(429, errorJSON("rate_limited"), {{"retry-after", "0"}})},
        {"receipt", notFound()},
        {"commit", jsonAnswer(200, commitJSON(6))}},
       3,
       "ok rcp-1 rev 6",
       {"commit", "receipt", "commit"},
       {1, 1}},
      {"429 without a delay waits the retry delay",
       {{"commit", jsonAnswer(429, "")}, {"receipt", notFound()}, {"commit", jsonAnswer(200, commitJSON(6))}},
       3,
       "ok rcp-1 rev 6",
       {"commit", "receipt", "commit"},
       {1, 1}},
      {"three cuts without a receipt end with the last error",
       {{"commit", cutAnswer()},
        {"commit", cutAnswer()},
        {"commit", cutAnswer()},
        {"receipt", notFound()},
        {"receipt", notFound()},
        {"receipt", notFound()}},
       3,
       "APIError transport",
       {"commit", "receipt", "commit", "receipt", "commit", "receipt"},
       {1, 1}},
      {"a failed lookup counts as no receipt",
       {{"commit", jsonAnswer(502, "<html>")}, {"receipt", cutAnswer()}, {"commit", jsonAnswer(200, commitJSON(6))}},
       3,
       "ok rcp-1 rev 6",
       {"commit", "receipt", "commit"},
       {1}},
      {"not found is retried",
       {{"commit", notFound()}, {"receipt", notFound()}},
       1,
       "APIError notFound",
       {"commit", "receipt"},
       {}},
      {"undecodable answer is retried",
       {{"commit", jsonAnswer(200, "{}")}, {"receipt", jsonAnswer(200, commitJSON(8))}},
       3,
       "ok rcp-1 rev 8",
       {"commit", "receipt"},
       {}},
      {"no attempts", {}, 0, "StepError transportFailed", {}, {}},
  };
  for (const CommitCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Transport, client and sleeper are renewed per case, so queued answers, routes and sleep
    // durations do not carry over.
    transport = std::make_shared<FakeTransport>();
    client = makeClient(true);
    sleeper = std::make_shared<FakeSleeper>();
    for (const auto& [which, answer] : c.script) {
      // The short names of the table are mapped back to routes; each answer is queued behind
      // earlier ones for the same route.
      const std::string route = which == "commit"    ? commitRoute()
                                : which == "receipt" ? receiptRoute(kKey)
                                                     : "POST session/refresh";
      transport->script(route, answer);
    }
    RunnerConfig cfg = config();
    // Zero attempts, as in the last case, sends nothing and fails with transportFailed.
    cfg.commitAttempts = c.attempts;
    auto execution = make(cfg);
    EXPECT_EQ(commitOutcome(*execution), c.outcome);
    EXPECT_EQ(sent(), c.requests);
    EXPECT_EQ(sleeper->durations(), c.sleeps);
  }
}

// Each commit sends the execution's current revision as expectedWorkerRevision. It starts at 4,
// and the first commit answers 5. The second commit is cut, but its receipt says 9, which becomes
// the revision. The third commit sends 9 and gets 10, so the sent values are 4, 5, 9. Attempt id,
// generation, key and result never change.
TEST_F(StepExecutionTest, CommitsAreFencedOnTheLatestRevisionAndKeepTheirKey) {
  auto execution = make();
  transport->script(commitRoute(), jsonAnswer(200, commitJSON(5)));
  transport->script(commitRoute(), cutAnswer());
  transport->script(receiptRoute(kKey), jsonAnswer(200, commitJSON(9)));
  transport->script(commitRoute(), jsonAnswer(200, commitJSON(10)));
  execution->commit(someResult(), kKey);
  execution->commit(someResult(), kKey);
  EXPECT_EQ(execution->workerRevision(), 9);
  execution->commit(someResult(), kKey);
  EXPECT_EQ(execution->workerRevision(), 10);

  std::vector<std::int64_t> expected;
  for (const HTTPRequest& r : transport->requests()) {
    if (FakeTransport::routeOf(r) != commitRoute()) continue;
    const CommitRequest body = decodeCommitRequest(json::Node(bodyOf(r)));
    EXPECT_EQ(body.attemptId, "att-1");
    EXPECT_EQ(body.generation, 1);
    EXPECT_EQ(body.idempotencyKey, kKey);
    EXPECT_EQ(body.result, someResult());
    expected.push_back(body.expectedWorkerRevision);
  }
  EXPECT_THAT(expected, ElementsAre(4, 5, 9));
}

// A stop during the commit request raises Cancelled with no lookup, no sleep and no change of
// revision, which stays at 4.
TEST_F(StepExecutionTest, AStopDuringACommitIsPassedOnWithoutLookupOrRetry) {
  auto execution = make();
  std::stop_source stop;
  FakeAnswer answer = jsonAnswer(200, commitJSON(5));
  answer.before = [&](const HTTPRequest&, std::stop_token) { stop.request_stop(); };
  transport->script(commitRoute(), answer);
  EXPECT_THROW(execution->commit(someResult(), kKey, stop.get_token()), Cancelled);
  EXPECT_THAT(sent(), ElementsAre("commit"));
  EXPECT_THAT(sleeper->durations(), IsEmpty());
  EXPECT_EQ(execution->workerRevision(), 4);

  // Stopped while waiting out a rate limit: no lookup follows either.
  struct StoppingSleeper final : Sleeper {
    std::stop_source source;
    void sleep(double, std::stop_token stop) override {
      source.request_stop();
      throwIfCancelled(stop);
    }
  };
  auto stopping = std::make_shared<StoppingSleeper>();
  RunnerConfig cfg = config();
  cfg.sleep = stopping;
  execution = make(cfg);
  transport->script(commitRoute(), jsonAnswer(429, "", {{"retry-after", "5"}}));
  EXPECT_THROW(execution->commit(someResult(), kKey, stopping->source.get_token()), Cancelled);
  // Two commits appear because the transport was not reset: one from the first execution and one
  // from this one.
  EXPECT_THAT(sent(), ElementsAre("commit", "commit"));
}

// Setting stop or handoff during work requests stop on that work's token. Later calls of
// withCancellableWork throw Cancelled without running their function, until a continue_ directive
// allows work again.
TEST_F(StepExecutionTest, StopAndHandoffCancelTheWorkInProgressAndRefuseNewWork) {
  for (const HeartbeatDirective directive : {HeartbeatDirective::stop, HeartbeatDirective::handoff}) {
    auto execution = make();
    bool stoppedInside = false;
    // The directive arrives while the work runs, as from the heartbeat.
    EXPECT_THROW(execution->withCancellableWork(
                     [&](std::stop_token work) {
                       execution->setDirective(directive);
                       stoppedInside = work.stop_requested();
                       throwIfCancelled(work);
                       return 1;
                     },
                     {}),
                 Cancelled);
    EXPECT_TRUE(stoppedInside);
    bool ran = false;
    EXPECT_THROW(execution->withCancellableWork([&](std::stop_token) { return ran = true; }, {}), Cancelled);
    EXPECT_FALSE(ran);

    // A later continue lets work run again, and the earlier handle is not called again.
    execution->setDirective(HeartbeatDirective::continue_);
    // The work after continue_ gets a token that is not stopped, so it returns false.
    EXPECT_EQ(execution->withCancellableWork([](std::stop_token work) { return work.stop_requested(); }, {}), false);
  }
}

// The work's return value and exceptions pass through. The caller's token is forwarded to the work
// token without being recorded as a directive.
TEST_F(StepExecutionTest, WorkGetsItsResultOrFailureThroughAndTheCallersStopReachesIt) {
  auto execution = make();
  EXPECT_EQ(execution->withCancellableWork([](std::stop_token) { return std::string("done"); }, {}), "done");
  EXPECT_THROW(execution->withCancellableWork([](std::stop_token) -> int { throw StepError::stopped(); }, {}),
               StepError);

  std::stop_source caller;
  bool forwarded = false;
  execution->withCancellableWork(
      [&](std::stop_token work) {
        caller.request_stop();
        forwarded = work.stop_requested();
      },
      caller.get_token());
  EXPECT_TRUE(forwarded);
  // The caller's stop was not a directive.
  EXPECT_EQ(execution->directive(), HeartbeatDirective::continue_);
}

// Only a label equal to the previous one is dropped; "Thinking…" after a different label is
// reported again.
TEST_F(StepExecutionTest, ProgressSkipsARepeatedLabel) {
  auto execution = make();
  for (const char* label : {"Thinking…", "Thinking…", "Streaming reply…", "Thinking…"})
    execution->reportProgress(label);
  EXPECT_THAT(progress, ElementsAre("Thinking…", "Streaming reply…", "Thinking…"));
}

// The first release fails because nothing is scripted, yet the execution is still marked released,
// so the second call sends nothing. The body carries only the attempt id and generation.
TEST_F(StepExecutionTest, ReleasesOnceEvenWhenTheReleaseFails) {
  auto execution = make();
  EXPECT_THROW(execution->releaseOnce(), APIError);
  EXPECT_TRUE(execution->isReleased());
  execution->releaseOnce();
  EXPECT_EQ(transport->count(releaseRoute()), 1u);
  EXPECT_EQ(bodyOf(transport->requests().front()), json::parse(R"({"attemptId":"att-1","generation":1})"));
}

}  // namespace
}  // namespace bv::test
