// Server tool calls sent one by one run at the same time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "core/concurrency/cancelled.h"
#include "runner/chat_turn_tools.h"
#include "runner/fakes/step_fixture.h"

namespace bv::test {
namespace {

// SetUp answers the first tools request, the batch, with 404, so every test here runs the
// one-by-one path.
class ServerToolsOneByOneTest : public StepFixture {
 protected:
  const ClaimDescriptor claim = stepClaim(StepKind::chatTurn);
  // Inputs are empty; requests are told apart by toolCallId alone.
  const std::vector<InferToolCall> calls = {{"c1", ChatTool{"web_search"}, {}}, {"c2", ChatTool{"fetch_page"}, {}}};

  void SetUp() override {
    StepFixture::SetUp();
    transport->script(kToolsRoute, jsonAnswer(404, R"({"error":"not_found","message":"no batch"})"));
  }

  // The toolCallId of a single tool request.
  static std::string idOf(const HTTPRequest& request) {
    return json::decodeText(*request.body, decodeToolRequest).toolCallId;
  }
};

TEST_F(ServerToolsOneByOneTest, OutputsKeepCallOrderWhenTheSecondAnswersFirst) {
  Gate secondAnswered;
  // Whichever call arrives first waits until the other has been answered.
  FakeAnswer first = jsonAnswer(200, R"({"output":"first to arrive"})");
  // The first request to arrive blocks until the second request's hook opens the gate, so the call
  // can finish only if both requests are in flight at once.
  first.before = [&](const HTTPRequest&, std::stop_token stop) { secondAnswered.wait(stop); };
  FakeAnswer second = jsonAnswer(200, R"({"output":"second to arrive"})");
  second.before = [&](const HTTPRequest&, std::stop_token) { secondAnswered.open(); };
  transport->script(kToolsRoute, first);
  transport->script(kToolsRoute, second);

  const std::vector<JSONValue> outputs = executeServerTools(calls, *client, claim, {});

  const auto requests = transport->requests();
  // The batch plus two single requests; requests[1] is the single request that arrived first.
  ASSERT_EQ(requests.size(), 3u);
  const bool c1First = idOf(requests[1]) == "c1";
  // Whichever order they arrived in, each output belongs to its own call id.
  EXPECT_EQ(outputs, (std::vector<JSONValue>{c1First ? "first to arrive" : "second to arrive",
                                             c1First ? "second to arrive" : "first to arrive"}));
}

TEST_F(ServerToolsOneByOneTest, TheFirstFailureCancelsTheOtherCalls) {
  std::atomic<bool> otherCancelled{false};
  Gate never;
  FakeAnswer waiting = jsonAnswer(200, R"({"output":"late"})");
  // Blocks on a gate nobody opens, so only a stop ends the wait; it records whether the stop came
  // and then throws Cancelled.
  waiting.before = [&](const HTTPRequest&, std::stop_token stop) {
    never.wait(stop);
    otherCancelled = stop.stop_requested();
    throwIfCancelled(stop);
  };
  transport->script(kToolsRoute, waiting);
  // The other single request gets a conflict; its failure must stop the blocked request for the
  // call to return.
  transport->script(kToolsRoute, jsonAnswer(409, R"({"error":"stale_attempt","message":"gone"})"));

  try {
    executeServerTools(calls, *client, claim, {});
    ADD_FAILURE() << "did not fail";
  } catch (const APIError& e) {
    // The conflict is what escapes, not the Cancelled thrown by the request it stopped.
    EXPECT_EQ(e, APIError::conflict(ErrorBody{ErrorBody::Kind::staleAttempt, "gone", std::nullopt}));
  }
  EXPECT_TRUE(otherCancelled);
}

TEST_F(ServerToolsOneByOneTest, AStopFromOutsideEndsInCancelled) {
  std::stop_source outside;
  for (int i = 0; i < 2; ++i) {
    FakeAnswer waiting = jsonAnswer(200, R"({"output":"late"})");
    // Each request stops the outside source, then blocks until that stop reaches its own token, so
    // the call ends in Cancelled and not in an APIError.
    waiting.before = [&](const HTTPRequest&, std::stop_token stop) {
      outside.request_stop();
      Gate().wait(stop);
      throwIfCancelled(stop);
    };
    transport->script(kToolsRoute, waiting);
  }
  EXPECT_THROW(executeServerTools(calls, *client, claim, outside.get_token()), Cancelled);
}

}  // namespace
}  // namespace bv::test
