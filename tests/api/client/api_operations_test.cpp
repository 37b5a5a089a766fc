/*
 * Tests every APIClient operation against one table of cases. Each case gives the route with its
 * path segments percent-encoded, the expected JSON body or none, the scripted answer, and a call
 * that checks its own decoded result. Further tests cover receipt's 404 as none, a relay
 * completion that must decode, and path arguments that are empty, "." or "..", which are refused
 * with DPoPError badURL before sending. Slashes and "#" stay encoded inside their segment.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "api/client/api_client.h"
#include "api/client/client_fixture.h"
#include "api/identity/dpop.h"
#include "core/json/parse.h"

namespace bv::test {
namespace {

using ::testing::ElementsAre;

// Expected bodies and answers are produced by the same encoder the client uses, then compared as
// parsed JSON.
template <class T>
std::string text(const T& record) {
  return json::write(encode(record));
}

// One operation: what it sends where, and what it makes of the answer.
struct OperationCase {
  std::string route;
  // None means no body and no Content-Type may be sent.
  std::optional<std::string> requestBody;  // none: the request has no body
  std::string answer;
  // Runs the operation on the client and asserts on its decoded result.
  std::function<void(APIClient&)> call;  // checks the result itself
};

// Path arguments are chosen to exercise encoding. For example, "dev 1" becomes "dev%201", "w/1"
// becomes "w%2F1", "s?1" becomes "s%3F1" and "r%" becomes "r%25", while ":" in a receipt key stays
// as is.
std::vector<OperationCase> operationCases() {
  const HeartbeatRequest beat{"att-1", 3};
  const CommitRequest commitRequest{"att-1", 3, 7, "run 1:step:2", StepResult{}};
  const CommitResponse committed{"rcpt-1", CommitResponse::Disposition::replayed, 8, 2, 40};
  InferRequest infer;
  infer.runId = "run 1";
  ToolRequest toolRequest;
  toolRequest.runId = "run 1";
  toolRequest.tool = ChatTool{"web_search"};
  BatchToolRequest batch;
  batch.runId = "run 1";
  const InferResponse inferred{InferResponse::Text{"hi", "m-1"}};
  const ExecutorRelayRegisterResponse registered{"c", "i", "dev-1", "http://127.0.0.1:9/mcp", "connected"};
  ExecutorRelayPollResponse polled;
  polled.frames.push_back(ExecutorRelayFrame{"f-1", "read", {}, "2030-01-01T00:00:00Z"});
  polled.retryAfterSeconds = 2.5;
  DevicePowerState power;

  // "POST tools" appears twice, for tool and then toolsBatch, so the two answers are consumed in
  // that order. release's answer is not JSON, so the test passes only because release doesn't
  // decode it.
  return {
      {"POST devices/dev%201/presence", text(PresenceRequest{1, "9.9.9-test", PresenceAvailability::busy, power}),
       R"({"serverTime":"2030-01-01T00:00:00Z","minProtocolVersion":1,"serverPaused":true})",
       [power](APIClient& c) {
         EXPECT_EQ(c.presence("dev 1", PresenceAvailability::busy, power),
                   (PresenceResponse{"2030-01-01T00:00:00Z", 1, true}));
       }},
      {"POST devices/dev-1/revoke", std::nullopt, "", [](APIClient& c) { c.revokeDevice("dev-1"); }},
      {"POST devices/dev-1/push-token", R"({"token":"tok","environment":"development"})", "",
       [](APIClient& c) { c.registerPushToken("dev-1", "tok", PushTokenEnvironment::development); }},
      {"POST runs/claim", text(ClaimRequest{}), text(ClaimResponse{}),
       [](APIClient& c) { EXPECT_EQ(c.claim(ClaimRequest{}), ClaimResponse{}); }},
      {"POST runs/run%201/workers/w%2F1/heartbeat", text(beat), R"({"leaseExpiresAt":"x","directive":"handoff"})",
       [beat](APIClient& c) {
         EXPECT_EQ(c.heartbeat("run 1", "w/1", beat), (HeartbeatResponse{"x", HeartbeatDirective::handoff}));
       }},
      {"POST runs/run%201/workers/w-1/release", text(ReleaseRequest{"att-1", 3}), "not json at all",
       [](APIClient& c) { c.release("run 1", "w-1", "att-1", 3); }},
      {"POST runs/r/workers/w/steps/s%3F1/commit", text(commitRequest), text(committed),
       [=](APIClient& c) { EXPECT_EQ(c.commit("r", "w", "s?1", commitRequest), committed); }},
      {"GET runs/run%201/receipts/run%201:step:2", std::nullopt, text(committed),
       [=](APIClient& c) { EXPECT_EQ(c.receipt("run 1", "run 1:step:2"), committed); }},
      {"GET runs/r%25/snapshot", std::nullopt, text(RunSnapshot{}),
       [](APIClient& c) { EXPECT_EQ(c.snapshot("r%"), RunSnapshot{}); }},
      {"GET input-requests", std::nullopt, R"({"requests":[]})",
       [](APIClient& c) { EXPECT_EQ(c.inputRequests(), InputRequestList{}); }},
      {"POST captures", text(CaptureGrantRequest{}), R"({"captureGrantId":"g","captureProof":"p","expiresAt":"e"})",
       [](APIClient& c) {
         EXPECT_EQ(c.createCaptureGrant(CaptureGrantRequest{}), (CaptureGrantResponse{"g", "p", "e"}));
       }},
      {"POST model/infer", text(infer), text(inferred), [=](APIClient& c) { EXPECT_EQ(c.infer(infer), inferred); }},
      {"POST tools", text(toolRequest), R"({"output":{"hits":[1,2]}})",
       [=](APIClient& c) { EXPECT_EQ(toJSONText(c.tool(toolRequest)), R"({"hits":[1,2]})"); }},
      {"POST tools", text(batch), R"({"results":[{"toolCallId":"t1","output":null}]})",
       [=](APIClient& c) {
         EXPECT_EQ(c.toolsBatch(batch), (std::vector<BatchToolResultItem>{{"t1", JSONValue()}}));
       }},
      {"POST executor/relay", R"({"type":"register","url":"http://127.0.0.1:9/mcp","label":"Executor on this Mac"})",
       text(registered),
       [=](APIClient& c) {
         EXPECT_EQ(c.registerExecutorRelay("http://127.0.0.1:9/mcp", "Executor on this Mac"), registered);
       }},
      {"GET executor/relay", std::nullopt, text(polled),
       [=](APIClient& c) { EXPECT_EQ(c.pollExecutorRelay(), polled); }},
      {"POST executor/relay", R"({"type":"complete","frameId":"f-1","isError":true,"error":"boom"})", R"({"ok":false})",
       [](APIClient& c) { c.completeExecutorRelay("f-1", std::nullopt, true, "boom"); }},
  };
}

TEST_F(ClientFixture, EveryOperationSendsItsRecordToItsPathAndDecodesItsAnswer) {
  for (const OperationCase& c : operationCases()) {
    SCOPED_TRACE(c.route);
    transport->script(c.route, jsonAnswer(200, c.answer));
    // Counting before and after ensures each case sent exactly one request.
    const std::size_t before = transport->requests().size();
    c.call(*client);
    const auto requests = transport->requests();
    ASSERT_EQ(requests.size(), before + 1);
    const HTTPRequest& sent = requests.back();
    EXPECT_EQ(FakeTransport::routeOf(sent), c.route);
    // Every operation here is device-authenticated with session "a".
    EXPECT_EQ(sent.headers.at("Authorization"), "DPoP access-a");
    if (c.requestBody) {
      ASSERT_TRUE(sent.body.has_value());
      EXPECT_EQ(json::parse(*sent.body), json::parse(*c.requestBody));
      EXPECT_EQ(sent.headers.at("Content-Type"), "application/json");
    } else {
      EXPECT_FALSE(sent.body.has_value());
      EXPECT_EQ(sent.headers.count("Content-Type"), 0u);
    }
  }
}

TEST_F(ClientFixture, ReceiptOfAnUnknownKeyIsNoneAndOtherFailuresPassOn) {
  transport->script("GET runs/r/receipts/k", jsonAnswer(404, R"({"error":"not_found","message":"no"})"));
  // A 404 on receipt means an unknown key, returned as none.
  EXPECT_EQ(client->receipt("r", "k"), std::nullopt);

  transport->script("GET runs/r/receipts/k", jsonAnswer(409, R"({"error":"idempotency_conflict","message":"m"})"));
  // Other failures are still thrown.
  EXPECT_EQ(apiErrorOf([&] { client->receipt("r", "k"); }).kind(), APIError::Case::conflict);

  transport->script("GET runs/r/receipts/k", jsonAnswer(401, ""));
  // A 401 whose refresh is also rejected ends as unauthorized, not none.
  transport->script("POST session/refresh", jsonAnswer(401, ""));
  EXPECT_EQ(apiErrorOf([&] { client->receipt("r", "k"); }), APIError::unauthorized());
}

TEST_F(ClientFixture, RelayCompletionMustDecodeEvenThoughItsValueIsIgnored) {
  // "{}" fails decoding even though completeExecutorRelay discards the answer.
  transport->script("POST executor/relay", jsonAnswer(200, "{}"));
  EXPECT_EQ(apiErrorOf([&] { client->completeExecutorRelay("f", "text", false, std::nullopt); }).kind(),
            APIError::Case::decoding);
  const auto sent = json::parse(*transport->requests().back().body);
  // The absent error argument is left out of the body rather than sent as null.
  EXPECT_EQ(sent, json::parse(R"({"type":"complete","frameId":"f","text":"text","isError":false})"));
}

TEST_F(ClientFixture, PathArgumentsThatWouldNameAnotherResourceAreRefusedBeforeSending) {
  // Each argument is empty, "." or "..", whole segments that would name another resource.
  const std::function<void(APIClient&)> calls[] = {
      [](APIClient& c) { c.snapshot(".."); },
      [](APIClient& c) { c.snapshot("."); },
      [](APIClient& c) { c.snapshot(""); },
      [](APIClient& c) { c.heartbeat("r", "..", HeartbeatRequest{}); },
      [](APIClient& c) { c.commit("r", "w", ".", CommitRequest{}); },
      [](APIClient& c) { c.receipt("r", ".."); },
      [](APIClient& c) { c.presence("", PresenceAvailability::available, std::nullopt); },
      [](APIClient& c) { c.release("..", "w", "a", 1); },
  };
  for (const auto& call : calls) {
    try {
      call(*client);
      ADD_FAILURE() << "sent";
    } catch (const DPoPError& e) {
      EXPECT_EQ(e.kind(), DPoPError::Case::badURL);
    }
  }
  EXPECT_TRUE(transport->requests().empty());
}

TEST_F(ClientFixture, SlashesInArgumentsStayInsideTheirSegment) {
  // "../../admin" is sent as one encoded segment and isn't refused, because only whole "." or ".."
  // segments are rejected.
  transport->script("GET runs/..%2F..%2Fadmin/receipts/a%2Fb%23c", jsonAnswer(404, ""));
  EXPECT_EQ(client->receipt("../../admin", "a/b#c"), std::nullopt);
  EXPECT_THAT(transport->routes(), ElementsAre("GET runs/..%2F..%2Fadmin/receipts/a%2Fb%23c"));
}

}  // namespace
}  // namespace bv::test
