/*
 * Tests how executeServerTools and executeTools turn tool calls into outputs, using the fixture's
 * FakeTransport. That transport hands out scripted answers per route in the order requests arrive
 * and records every request for later inspection. Each test scripts the tools-route answers it
 * needs, runs the calls, then checks the returned outputs against the request bodies that were
 * sent. The cases cover a lone server call, a two-call batch and its one-by-one fallback, which
 * failures escape as APIError, and how local tool results, errors and cancellation sit among
 * server calls in call order.
 */
#include "runner/chat_turn_tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/concurrency/cancelled.h"
#include "runner/fakes/step_fixture.h"

namespace bv::test {
namespace {

using ::testing::ElementsAre;

// The input is an object holding the call's own id, so a local runner that echoes its input shows
// which call it served, e.g. call("c3", …) echoes {"id":"c3"}.
InferToolCall call(std::string id, std::string tool) {
  return InferToolCall{id, ChatTool{std::move(tool)}, {{"id", id}}};
}

class ChatTurnToolsTest : public StepFixture {
 protected:
  const ClaimDescriptor claim = stepClaim(StepKind::chatTurn);
  // Two server calls; the tests expect outputs in this order, c1 then c2, whatever order the
  // answers come in.
  const std::vector<InferToolCall> calls = {call("c1", "web_search"), call("c2", "fetch_page")};

  // The tool requests that were sent one by one, in arrival order, by toolCallId.
  std::vector<std::string> singleRequests() {
    std::vector<std::string> ids;
    for (const HTTPRequest& request : transport->requests()) {
      // Requests to other routes, such as session setup, are not tool requests.
      if (FakeTransport::routeOf(request) != kToolsRoute) continue;
      const json::Value body = json::parse(*request.body);
      // A body with a "calls" key is a batch; only the remaining bodies decode as a single
      // ToolRequest.
      if (body.asObject().contains("calls")) continue;
      ids.push_back(json::decodeText(*request.body, decodeToolRequest).toolCallId);
    }
    return ids;
  }
};

TEST_F(ChatTurnToolsTest, OneServerCallIsSentAlone) {
  // Only one answer is scripted, so a batch request would consume it and the body check below
  // would fail.
  transport->script(kToolsRoute, jsonAnswer(200, R"({"output":{"ok":true}})"));
  EXPECT_EQ(executeServerTools({calls[0]}, *client, claim, {}),
            (std::vector<JSONValue>{JSONValue::Object{{"ok", true}}}));
  // The lone call is sent as a single ToolRequest carrying its id, tool and input, with no batch
  // body before it.
  EXPECT_EQ(bodies(kToolsRoute, decodeToolRequest),
            (std::vector<ToolRequest>{{"run-1", "att-1", 2, "c1", calls[0].tool, calls[0].input, 2}}));
}

// Two calls go as one batch; some refusals and incomplete answers send them
// again one by one, every other failure is the failure of the tools.
TEST_F(ChatTurnToolsTest, BatchOrOneByOne) {
  // oneByOne says whether the fallback sends each call alone; error is the APIError kind expected
  // to escape, empty when outputs come back.
  struct Case {
    const char* name;
    FakeAnswer batch;
    bool oneByOne;
    std::optional<APIError::Case> error;
  };
  const Case cases[] = {
      {"every call answered",
       jsonAnswer(200, R"({"results":[{"toolCallId":"c2","output":"b2"},{"toolCallId":"c1","output":"b1"}]})"),
       false,
       {}},
      {"not found", jsonAnswer(404, R"({"error":"not_found","message":"no batch"})"), true, {}},
      {"invalid", jsonAnswer(422, R"({"error":"invalid","message":"no batch"})"), true, {}},
      {"undecodable", jsonAnswer(200, R"({"results":"nope"})"), true, {}},
      {"a call missing", jsonAnswer(200, R"({"results":[{"toolCallId":"c1","output":"b1"}]})"), true, {}},
      {"no results", jsonAnswer(200, R"({"results":[]})"), true, {}},
      {"an id twice",
       jsonAnswer(200, R"({"results":[{"toolCallId":"c1","output":"x"},{"toolCallId":"c1","output":"y"},
                                      {"toolCallId":"c2","output":"b2"}]})"),
       true,
       {}},
      {"conflict", jsonAnswer(409, R"({"error":"fenced","message":"moved"})"), false, APIError::Case::conflict},
      {"rate limited", jsonAnswer(429, R"({"error":"rate_limited","message":"slow"})"), false,
       APIError::Case::rateLimited},
      {"server error", jsonAnswer(503, R"({"error":"invalid","message":"down"})"), false, APIError::Case::http},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh transport per case keeps requests and unused scripted answers of earlier cases out
    // of this one, and start runs again on it.
    transport = std::make_shared<FakeTransport>();
    start(session("a"));
    // Answers are consumed in arrival order: the batch gets the first, and the two single answers
    // are left unused when no fallback happens.
    transport->script(kToolsRoute, c.batch);
    transport->script(kToolsRoute, jsonAnswer(200, R"({"output":"first to arrive"})"));
    transport->script(kToolsRoute, jsonAnswer(200, R"({"output":"second to arrive"})"));

    std::vector<JSONValue> outputs;
    try {
      outputs = executeServerTools(calls, *client, claim, {});
      EXPECT_FALSE(c.error);
    } catch (const APIError& e) {
      ASSERT_TRUE(c.error) << e.what();
      EXPECT_EQ(e.kind(), *c.error);
    }

    // One bool per tools-route body, true for a batch body.
    const auto batches = bodies(kToolsRoute, [](const json::Node& n) { return n.optional("calls").has_value(); });
    ASSERT_FALSE(batches.empty());
    // Whatever the outcome, the first tools request is the batch.
    EXPECT_TRUE(batches[0]);
    const std::vector<std::string> single = singleRequests();
    if (!c.oneByOne) {
      EXPECT_TRUE(single.empty());
      if (!c.error) {
        // The batch answered c2 before c1, yet the outputs are b1, b2: results are matched to
        // calls by toolCallId, not by position.
        EXPECT_EQ(outputs, (std::vector<JSONValue>{"b1", "b2"}));
      }
      continue;
    }
    ASSERT_EQ(single.size(), 2u);
    // Each output is the answer its own request got, in call order.
    std::map<std::string, JSONValue> answered = {{single[0], "first to arrive"}, {single[1], "second to arrive"}};
    EXPECT_EQ(outputs, (std::vector<JSONValue>{answered.at("c1"), answered.at("c2")}));
  }
}

TEST_F(ChatTurnToolsTest, LocalOutcomesAreOutputsExceptCancellation) {
  // Local, server, local: the one server call sits between two local ones.
  const std::vector<InferToolCall> mixed = {call("c1", "local_read_file"), call("c2", "web_search"),
                                            call("c3", "local_list_files")};
  struct Case {
    const char* name;
    LocalToolRunner tool;  // empty: no local tools
    JSONValue first;
    JSONValue third;
  };
  // The output each local call gets when no local runner is given.
  const JSONValue off = JSONValue::Object{{"error", "Local folder access is not enabled on this Mac."}};
  // A runner that throws has its exception message wrapped as an "error" object output instead of
  // failing the turn.
  const JSONValue refused = JSONValue::Object{{"error", "The folder “notes” is not approved."}};
  const Case cases[] = {
      {"output", [](LocalToolName, const ToolInput& input, std::stop_token) { return JSONValue(input); },
       JSONValue::Object{{"id", "c1"}}, JSONValue::Object{{"id", "c3"}}},
      {"error",
       [](LocalToolName, const ToolInput&, std::stop_token) -> JSONValue {
         throw std::runtime_error("The folder “notes” is not approved.");
       },
       refused, refused},
      {"no local tools", {}, off, off},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only c2 goes to the server, so one answer per case is enough.
    transport->script(kToolsRoute, jsonAnswer(200, R"({"output":"server"})"));
    // Outputs keep call order, with the server output in the middle slot.
    EXPECT_EQ(executeTools(mixed, c.tool, *client, claim, {}), (std::vector<JSONValue>{c.first, "server", c.third}));
  }

  // A tool that was stopped gives no output, and nothing after it runs.
  std::vector<std::string> ran;
  // Records which tool it was asked to run, then throws Cancelled.
  const LocalToolRunner cancelled = [&](LocalToolName tool, const ToolInput&, std::stop_token) -> JSONValue {
    ran.emplace_back(rawValue(tool));
    throw Cancelled{};
  };
  const std::size_t before = transport->requests().size();
  // Cancelled escapes rather than becoming an error output; only the first local tool ran, and the
  // server call was never sent.
  EXPECT_THROW(executeTools(mixed, cancelled, *client, claim, {}), Cancelled);
  EXPECT_THAT(ran, ElementsAre("local_read_file"));
  EXPECT_EQ(transport->requests().size(), before);

  // Once stopped, no local tool starts at all.
  std::stop_source stopped;
  // The token is already stopped before executeTools is called.
  stopped.request_stop();
  ran.clear();
  EXPECT_THROW(executeTools(mixed, cancelled, *client, claim, stopped.get_token()), Cancelled);
  EXPECT_TRUE(ran.empty());
}

}  // namespace
}  // namespace bv::test
