/*
 * Tests the executor for the weekly review draft step. It asks the inference route for a draft and
 * checks that every citation marker in the markdown is backed by a citation whose receipt is among
 * the claim's receipt inputs. Only after that check does it commit the draft under the run's
 * idempotency key. The fixture supplies a scripted transport and client; make builds a step
 * execution from a claim for run "r1", and outcome turns a run into "committed" or the thrown
 * error's text. Other tests cover a heartbeat directive turning to stop or handoff before or
 * during the inference, and errors passing straight through.
 */
#include "runner/draft_coordinator_executor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/client/api_error.h"
#include "runner/draft_rejection.h"
#include "runner/fakes/runner_fixture.h"

namespace bv::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The idempotency key expected for run "r1". The commit test checks that the executor sends
// exactly this.
const std::string kKey = "r1:coordinator:draft";

std::string draftJSON(const std::string& markdown, const std::vector<Citation>& citations) {
  // Encodes a draft answer titled "Week 12" from model "m-1" as the JSON body the inference route
  // returns.
  return json::write(encode(InferResponse{InferResponse::Draft{"Week 12", markdown, citations, "m-1"}}));
}

InputRef input(InputRef::Kind kind, std::string id) { return InputRef{kind, std::move(id), std::nullopt}; }

class DraftExecutorTest : public RunnerFixture {
 protected:
  DraftCoordinatorExecutor executor;

  std::unique_ptr<StepExecution> make(std::vector<InputRef> inputs = {}) {
    // Reads client at call time, so rows that replace client must call make afterwards.
    return std::make_unique<StepExecution>(claimOf(StepKind::weeklyReviewDraft, "r1", 1, std::move(inputs)), *client,
                                           config());
  }

  // "committed", or the failure's description.
  std::string outcome(StepExecution& execution) {
    // Any std::exception counts as an outcome. The error's text becomes the compared string.
    try {
      executor.run(execution, {});
      return "committed";
    } catch (const std::exception& e) {
      return e.what();
    }
  }
};

TEST(DraftMarker, IsACapitalAndOneOrTwoDigitsInBrackets) {
  const struct {
    const char* text;
    std::vector<std::string> markers;
  } cases[] = {
      {"[A1] and [C12]", {"[A1]", "[C12]"}},
      {"[a1] [A123] [AB1] [1A] [A] [Ä1]", {}},
      {"[[B2]]", {"[B2]"}},
      {"x[Z99]y[Z9]", {"[Z99]", "[Z9]"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> found;
    // A marker is one capital A to Z and one or two digits in square brackets. Lowercase letters,
    // three digits, two letters, a leading digit, no digit and a non-ASCII letter give nothing. A
    // doubled bracket still yields the inner marker, and adjacent markers are each found.
    for (const text::Match& m : DraftCoordinatorExecutor::marker().allMatches(c.text)) found.push_back(m.text);
    EXPECT_EQ(found, c.markers) << c.text;
  }
}

TEST_F(DraftExecutorTest, ChecksCitationsAgainstMarkersAndReceiptInputs) {
  using K = InputRef::Kind;
  const std::vector<InputRef> receipts = {input(K::receipt, "rA"), input(K::receipt, "rB")};
  // Markers are checked first, in text order, and the first unbacked one is reported. A citation
  // must repeat the marker with its brackets. Citations with no marker in the text are allowed. A
  // receipt id counts only when an input of kind receipt carries it, as the checkpoint row shows.
  const struct {
    const char* name;
    std::string markdown;
    std::vector<Citation> citations;
    std::vector<InputRef> inputs;
    std::string outcome;
  } cases[] = {
      {"backed markers", "Up [A1], down [B2].", {{"[A1]", "rA", "a"}, {"[B2]", "rB", "b"}}, receipts, "committed"},
      {"ids without brackets",
       "Up [A1], down [B2].",
       {{"A1", "rA", "a"}, {"B2", "rB", "b"}},
       receipts,
       "uncitedMarker([A1])"},
      {"markers in text order", "[B2] then [A1]", {}, receipts, "uncitedMarker([B2])"},
      {"no markers", "[a1] [A123] [AB1]", {}, {}, "committed"},
      {"two-digit marker", "see [A12]", {}, receipts, "uncitedMarker([A12])"},
      {"unused citation", "plain", {{"[C3]", "rA", "c"}}, receipts, "committed"},
      {"receipt given only as a checkpoint",
       "[A1]",
       {{"[A1]", "rA", "a"}},
       {input(K::checkpoint, "rA"), input(K::conversation, "rA"), input(K::captureGrant, "rA")},
       "unknownReceipt(rA)"},
      {"no receipt inputs", "plain", {{"[A1]", "rZ", "a"}}, {}, "unknownReceipt(rZ)"},
      {"markers before receipts", "[B2]", {{"[A1]", "rZ", "a"}}, receipts, "uncitedMarker([B2])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh transport and client per row keep scripted answers and request counts from carrying
    // over.
    transport = std::make_shared<FakeTransport>();
    client = makeClient(true);
    transport->script(kInferRoute, jsonAnswer(200, draftJSON(c.markdown, c.citations)));
    transport->script(commitRoute(), jsonAnswer(200, commitJSON(5)));
    auto execution = make(c.inputs);
    EXPECT_EQ(outcome(*execution), c.outcome);
    // A commit is sent only when validation passes; every failing row stops before the commit
    // route.
    EXPECT_EQ(transport->count(commitRoute()), c.outcome == "committed" ? 1u : 0u);
  }
}

TEST_F(DraftExecutorTest, AsksForTheDraftOfTheClaimAndCommitsItUnderTheRunsKey) {
  const std::vector<Citation> citations = {{"[A1]", "rA", "Revenue"}};
  transport->script(kInferRoute, jsonAnswer(200, draftJSON("Up [A1].", citations)));
  transport->script(commitRoute(), jsonAnswer(200, commitJSON(5)));
  auto execution = make({input(InputRef::Kind::receipt, "rA")});
  executor.run(*execution, {});

  const auto requests = transport->requests();
  ASSERT_EQ(requests.size(), 2u);
  // The inference request carries the claim's run, worker, attempt and generation, the task name,
  // empty tool results and step index 0.
  EXPECT_EQ(bodyOf(requests[0]), json::parse(R"({"runId":"r1","workerId":"w1","attemptId":"att-1","generation":1,
      "task":"weekly_review.draft","toolResults":[],"stepIndex":0})"));
  EXPECT_EQ(FakeTransport::routeOf(requests[1]), commitRoute());
  const CommitRequest commit = decodeCommitRequest(json::Node(bodyOf(requests[1])));
  EXPECT_EQ(commit.idempotencyKey, kKey);
  // Title, markdown and citations pass from the answer into the committed result unchanged.
  EXPECT_EQ(commit.result, (StepResult{DraftResult{1, "Week 12", "Up [A1].", citations, {}}}));
}

TEST_F(DraftExecutorTest, AnAnswerOtherThanADraftIsRejectedWithItsRendering) {
  transport->script(kInferRoute, jsonAnswer(200, R"({"kind":"text","text":"hello","model":"m"})"));
  auto execution = make();
  // The text is rendered from the decoded answer, so its keys come out as kind, model, text rather
  // than in the order sent.
  EXPECT_EQ(outcome(*execution), R"(unexpectedKind(text({"kind":"text","model":"m","text":"hello"})))");
  EXPECT_THAT(transport->routes(), ElementsAre(kInferRoute));
}

TEST_F(DraftExecutorTest, StopsWithoutCommittingWhenTheDirectiveTurns) {
  // Before the inference: nothing is sent.
  for (const HeartbeatDirective d : {HeartbeatDirective::stop, HeartbeatDirective::handoff}) {
    auto execution = make();
    // A directive set before run makes it stop with no request sent.
    execution->setDirective(d);
    EXPECT_EQ(outcome(*execution), "stopped");
    EXPECT_THAT(transport->routes(), IsEmpty());
  }

  // While the model writes: the inference finishes, then nothing is committed.
  auto execution = make();
  FakeAnswer answer = jsonAnswer(200, draftJSON("plain", {}));
  // The hook turns the directive while the inference is being answered. The executor still takes
  // the answer, then stops before committing.
  answer.before = [&](const HTTPRequest&, std::stop_token) { execution->setDirective(HeartbeatDirective::stop); };
  transport->script(kInferRoute, answer);
  transport->script(commitRoute(), jsonAnswer(200, commitJSON(5)));
  EXPECT_EQ(outcome(*execution), "stopped");
  EXPECT_THAT(transport->routes(), ElementsAre(kInferRoute));
  // Stopping does not release the execution.
  EXPECT_FALSE(execution->isReleased());
}

// The inference turned away for its token is sent again after the refresh
// only while the step goes on.
TEST_F(DraftExecutorTest, AnInferenceIsNotSentAgainAfterARefreshOnceTheDirectiveTurned) {
  using D = HeartbeatDirective;
  for (const D d : {D::continue_, D::stop, D::handoff}) {
    SCOPED_TRACE(static_cast<int>(d));
    transport = std::make_shared<FakeTransport>();
    client = makeClient(true);
    auto execution = make();
    // The 401 makes the client refresh its session. The refresh hook turns the directive, and the
    // inference is retried only while the directive is still continue_.
    transport->script(kInferRoute, jsonAnswer(401, errorJSON("unauthorized")));
    FakeAnswer refreshed =
        jsonAnswer(200, json::write(encode(DeviceTokens{"dev-1", "ws-1", "acme", "access-b", "2030-01-01T00:00:00Z",
                                                        "refresh-b", TokenType::dpop})));
    refreshed.before = [&](const HTTPRequest&, std::stop_token) { execution->setDirective(d); };
    transport->script("POST session/refresh", refreshed);
    transport->script(kInferRoute, jsonAnswer(200, draftJSON("plain", {})));
    transport->script(commitRoute(), jsonAnswer(200, commitJSON(5)));
    const bool goesOn = d == D::continue_;
    EXPECT_EQ(outcome(*execution), goesOn ? "committed" : "stopped");
    // continue_ sends two inferences, the rejected one and the retry; stop and handoff send only
    // the first.
    EXPECT_EQ(transport->count(kInferRoute), goesOn ? 2u : 1u);
    EXPECT_EQ(transport->count(commitRoute()), goesOn ? 1u : 0u);
  }
}

TEST_F(DraftExecutorTest, FailuresOfTheInferenceAndTheCommitPassThrough) {
  transport->script(kInferRoute, jsonAnswer(422, errorJSON("invalid")));
  auto execution = make();
  // A non-2xx inference answer passes through as APIError.
  EXPECT_THROW(executor.run(*execution, {}), APIError);

  transport->script(kInferRoute, jsonAnswer(200, draftJSON("plain", {})));
  // A 409 stale_attempt on the commit surfaces as StepError::staleAttempt; the same execution is
  // reused.
  transport->script(commitRoute(), jsonAnswer(409, errorJSON("stale_attempt")));
  try {
    executor.run(*execution, {});
    ADD_FAILURE() << "committed";
  } catch (const StepError& e) {
    EXPECT_EQ(e, StepError::staleAttempt());
  }
}

}  // namespace
}  // namespace bv::test
