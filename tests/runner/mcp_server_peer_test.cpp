// The client against the official MCP SDK's Streamable HTTP server
// (tests/mcp_server), in both of its answer forms, over the real transport.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "api/client/transport_error.h"
#include "core/json/codec.h"
#include "platform/linux/curl/curl_http_transport.h"
#include "runner/executor_relay_error.h"
#include "runner/local_executor_mcp_client.h"
#include "runner/mcp_envelope.h"
#include "support/node_server.h"

using namespace bv;

namespace {

// For each parameter, starts the test server script in that answer mode and points a client at its
// /mcp path over the libcurl-based transport.
class MCPServerPeerTest : public ::testing::TestWithParam<std::string> {
 protected:
  // The parameter is passed on as the script's --mode argument.
  static test::NodeServer::Options serverOptions(const std::string& mode) {
    return {.script = test::NodeServer::sourcePath("tests/mcp_server/server.mjs"),
            .arguments = {"--mode", mode},
            .requiredPackage = "@modelcontextprotocol/sdk",
            .name = "the MCP test server"};
  }

  // The sse parameter makes the server answer with event streams; json gives plain JSON bodies.
  bool eventStreamMode() const { return GetParam() == "sse"; }

  // Declared before client, so the server and its URL exist when the client is built.
  test::NodeServer server{serverOptions(GetParam())};
  LocalExecutorMCPClient client{server.url("/mcp"), std::make_shared<CurlHTTPTransport>()};
};

std::string contentType(const HTTPResponse& answer) {
  const auto found = answer.headers.find("content-type");
  return found == answer.headers.end() ? "" : found->second;
}

}  // namespace

TEST_P(MCPServerPeerTest, InitializeOpensASessionAndListsTools) {
  client.initialize({});
  ASSERT_TRUE(client.sessionId());
  EXPECT_FALSE(client.sessionId()->empty());

  // request is called directly with the next id, outside callTool, to read the raw answer and
  // check that its content type matches the mode.
  const HTTPResponse answer = client.request(client.nextId(), "tools/list", std::nullopt, {});
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(contentType(answer).find("text/event-stream") != std::string::npos, eventStreamMode())
      << contentType(answer);
  const json::Object envelope = jsonRPCData(answer.body, contentType(answer));
  std::vector<std::string> names;
  for (const json::Value& tool : envelope.at("result").asObject().at("tools").asArray()) {
    names.push_back(tool.asObject().at("name").asString());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"echo", "mixed", "fail", "announce_then_echo", "forget_session"}));
}

TEST_P(MCPServerPeerTest, CallsTools) {
  EXPECT_EQ(client.callTool("echo", {{"text", "hello “world” …"}}, {}), (MCPToolResult{"hello “world” …", false}));
  const auto session = client.sessionId();
  EXPECT_EQ(client.callTool("mixed", {}, {}), (MCPToolResult{"first\n[image]\nsecond", false}));
  // In event-stream mode the log notification comes first on the stream.
  EXPECT_EQ(client.callTool("announce_then_echo", {{"text", "after"}}, {}), (MCPToolResult{"after", false}));
  EXPECT_EQ(client.sessionId(), session);
  // One initialize (id 1) and three tool calls (ids 2 to 4) in a single session leave 5 next.
  EXPECT_EQ(client.nextId(), 5);
}

TEST_P(MCPServerPeerTest, ToolErrorsAreResultsNotFailures) {
  // Tool failures, wrong arguments and unknown tools come back as results flagged isError, not as
  // exceptions.
  EXPECT_EQ(client.callTool("fail", {{"message", "disk full"}}, {}), (MCPToolResult{"disk full", true}));
  const auto wrongArguments = client.callTool("echo", {{"text", 5.0}}, {});
  EXPECT_TRUE(wrongArguments.isError);
  EXPECT_NE(wrongArguments.text.find("text"), std::string::npos) << wrongArguments.text;
  EXPECT_TRUE(client.callTool("no_such_tool", {}, {}).isError);
}

TEST_P(MCPServerPeerTest, ASessionTheServerForgotIsReopened) {
  // After forget_session the server no longer knows the session, so the next call's rejection
  // makes the client reopen with a new id.
  EXPECT_EQ(client.callTool("forget_session", {}, {}).text, "forgotten");
  const auto forgotten = client.sessionId();
  EXPECT_EQ(client.callTool("echo", {{"text", "again"}}, {}), (MCPToolResult{"again", false}));
  ASSERT_TRUE(client.sessionId());
  EXPECT_NE(client.sessionId(), forgotten);
}

TEST_P(MCPServerPeerTest, AServerThatIsGoneIsATransportFailure) {
  client.initialize({});
  const auto session = client.sessionId();
  // Once the server is gone, the connection failure surfaces as the transport's own error, and the
  // stored session is kept.
  server.stop();
  try {
    client.callTool("echo", {{"text", "x"}}, {});
    ADD_FAILURE() << "called a stopped server";
  } catch (const TransportError& e) {
    EXPECT_EQ(e.code(), TransportError::Code::cannotConnectToHost) << e.what();
  }
  EXPECT_EQ(client.sessionId(), session);
}

// The name generator gives each answer form a readable suffix.
INSTANTIATE_TEST_SUITE_P(AnswerForms, MCPServerPeerTest, ::testing::Values("json", "sse"),
                         [](const auto& info) { return info.param == "json" ? "PlainJSON" : "EventStream"; });
