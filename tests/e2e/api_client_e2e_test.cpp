// The real client, transport and key store against the reference server over
// loopback HTTP.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <set>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "api/client/api_client.h"
#include "api/identity/file_key_store.h"
#include "api/identity/in_memory_key_store.h"
#include "api/identity/pkce.h"
#include "core/concurrency/cancelled.h"
#include "core/crypto/base64.h"
#include "core/json/codec.h"
#include "e2e/scripted_pairing.h"
#include "platform/linux/curl/curl_http_transport.h"
#include "support/http_client.h"
#include "support/pipe.h"
#include "support/reference_server.h"
#include "support/spawn_program.h"
#include "support/temp_dir.h"

namespace bv::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr std::string_view kDesktopPath = ReferenceServer::kDesktopPath;

class APIClientE2ETest : public ::testing::Test {
 protected:
  ReferenceServer server;
  std::shared_ptr<InMemoryKeyStore> store = std::make_shared<InMemoryKeyStore>();

  std::unique_ptr<APIClient> makeClient(std::chrono::milliseconds idleLimit = CurlHTTPTransport::kDefaultIdleLimit) {
    return std::make_unique<APIClient>(server.origin() + std::string(kDesktopPath),
                                       std::make_shared<CurlHTTPTransport>(idleLimit), store, "0.1.0-r9");
  }

  // A control call; its JSON answer.
  // Pairs `client` through a scripted approval, as the pairing page would.
  DeviceTokens pair(APIClient& client) {
    const ScriptedPairing p = schedulePairing(server, client.deviceThumbprint());
    return client.pairExchange(p.code, p.state, p.verifier, "Test Mac");
  }

  // A claimed chat-turn step and the inference request made for it.
  InferRequest claimChatTurn(APIClient& client) {
    server.control("steps", json::Object{{"stepKind", "chat.turn"}});
    ClaimRequest claim;
    claim.supportedSteps = {SupportedStep{StepKind::chatTurn, 1}};
    const ClaimResponse answer = client.claim(claim);
    const auto* claimed = std::get_if<ClaimResponse::Claimed>(&answer.result);
    if (!claimed) {
      ADD_FAILURE() << "nothing was claimed";
      return {};
    }
    InferRequest request;
    request.runId = claimed->claim.runId;
    request.workerId = claimed->claim.workerId;
    request.attemptId = claimed->claim.attemptId;
    request.generation = claimed->claim.generation;
    request.task = InferTask::chatTurn;
    return request;
  }

  // Queues one streamed answer for the inference route.
  void scriptStream(json::Array chunks) {
    server.control("stream", json::Object{{"route", "POST " + std::string(kDesktopPath) + "/model/infer"},
                                          {"chunks", std::move(chunks)}});
  }
};

json::Value chunk(std::string bytes, int delayMs = 0, int repeat = 1) {
  return json::Object{{"bytes", std::move(bytes)}, {"delayMs", delayMs}, {"repeat", repeat}};
}

json::Value rawChunk(std::string_view bytes) { return json::Object{{"base64", base64Encode(bytes)}}; }

const std::string kFinalFrame = "event: final\ndata: {\"kind\":\"text\",\"text\":\"Grüß\",\"model\":\"m\"}\n\n";

TEST_F(APIClientE2ETest, PairsSignsRefreshesAndStaysPaired) {
  auto client = makeClient();
  const DeviceTokens tokens = pair(*client);
  EXPECT_EQ(tokens.workspaceSlug, "acme");
  EXPECT_TRUE(client->isPaired());
  EXPECT_EQ(store->loadDeviceTokens(), tokens);

  // A signed device call, with a device id that goes into the path.
  const PresenceResponse presence = client->presence(tokens.deviceId, PresenceAvailability::available, std::nullopt);
  EXPECT_EQ(presence.serverPaused, false);

  // The server expires the access token: the next call is refused once,
  // refreshed, and sent again with the rotated token.
  server.control("tokens/expire", json::Object{});
  EXPECT_EQ(client->inputRequests(), InputRequestList{});
  const DeviceTokens rotated = *client->currentTokens();
  EXPECT_NE(rotated.accessToken, tokens.accessToken);
  EXPECT_NE(rotated.refreshToken, tokens.refreshToken);
  EXPECT_EQ(store->loadDeviceTokens(), rotated);
  EXPECT_THAT(server.desktopRoutes(), ElementsAre("POST pair/exchange", "POST devices/" + tokens.deviceId + "/presence",
                                                  "GET input-requests", "POST session/refresh", "GET input-requests"));

  // A new client finds the rotated session in the store.
  auto relaunched = makeClient();
  EXPECT_EQ(relaunched->initialWorkspaceSlug(), "acme");
  EXPECT_EQ(relaunched->inputRequests(), InputRequestList{});
}

// Two running copies over one stored session whose access token ran out:
// the server takes a refresh token once, so only one copy refreshes and the
// other takes up its rotation; the session goes on for both.
TEST_F(APIClientE2ETest, TwoRunningCopiesRefreshTheSessionTheyShareOnce) {
  TempDir folder;
  auto files = std::make_shared<FileKeyStore>(folder.path());
  const std::string base = server.origin() + std::string(kDesktopPath);
  {
    APIClient pairing(base, std::make_shared<CurlHTTPTransport>(), files, "0.1.0-r9");
    pair(pairing);
  }
  server.control("tokens/expire", json::Object{});

  struct Copy {
    Pipe input;
    Pipe said;
    pid_t pid = -1;
  };
  std::array<Copy, 2> copies;
  for (Copy& copy : copies) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, copy.input.read.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, copy.said.write.get(), STDOUT_FILENO);
    copy.pid = spawnProgram({BV_SESSION_COPY, base, folder.path().string()}, {}, &actions, nullptr);
    posix_spawn_file_actions_destroy(&actions);
    // Only the copy writes there now: its end means it ended.
    copy.said.write.reset();
  }
  // Each has read the session with the expired token before either goes.
  for (Copy& copy : copies) {
    std::string said;
    char byte = 0;
    while (said.find('\n') == std::string::npos && ::read(copy.said.read.get(), &byte, 1) == 1) said += byte;
    ASSERT_EQ(said, "ready\n") << "a copy ended before it read the session";
  }
  for (Copy& copy : copies) copy.input.put("go\n");
  for (const Copy& copy : copies) {
    int status = 0;
    ASSERT_EQ(::waitpid(copy.pid, &status, 0), copy.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a copy's request failed (status " << status << ")";
  }
  EXPECT_EQ(server.desktopRouteCount("POST session/refresh"), 1u);
  EXPECT_EQ(server.desktopRouteCount("GET input-requests"), 4u);

  APIClient relaunched(base, std::make_shared<CurlHTTPTransport>(), files, "0.1.0-r9");
  EXPECT_EQ(relaunched.inputRequests(), InputRequestList{});
}

TEST_F(APIClientE2ETest, SignedCallsOneAfterAnotherShareOneConnection) {
  auto client = makeClient();
  const DeviceTokens tokens = pair(*client);
  ClaimRequest claim;
  claim.supportedSteps = {SupportedStep{StepKind::chatTurn, 1}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(std::holds_alternative<ClaimResponse::Idle>(client->claim(claim).result));
    client->presence(tokens.deviceId, PresenceAvailability::available, std::nullopt);
  }
  EXPECT_EQ(client->inputRequests(), InputRequestList{});

  // The server verified every proof (the calls answered), and saw them all on
  // the connection the pairing opened.
  std::set<double> connections;
  const std::string desktop = std::string(kDesktopPath) + "/";
  const json::Value log = json::parse(server.requestsJson());
  for (const json::Value& r : log.asObject().at("requests").asArray()) {
    if (r.asObject().at("path").asString().starts_with(desktop)) {
      connections.insert(r.asObject().at("connection").asDouble());
    }
  }
  EXPECT_EQ(connections.size(), 1u);
  EXPECT_EQ(server.desktopRoutes().size(), 8u);
}

TEST_F(APIClientE2ETest, ServerFailuresMapToAPIErrors) {
  auto client = makeClient();
  pair(*client);
  server.script("GET " + std::string(kDesktopPath) + "/input-requests", R"([
    {"status": 429, "headers": {"retry-after": "12"}, "body": {"error": "rate_limited", "message": "m", "retryAfterSeconds": 30}},
    {"status": 502, "headers": {"content-type": "text/html"}, "body": "<html>Bad gateway</html>"}
  ])");
  try {
    client->inputRequests();
    FAIL() << "no failure";
  } catch (const APIError& e) {
    EXPECT_EQ(e, APIError::rateLimited(12));
  }
  try {
    client->inputRequests();
    FAIL() << "no failure";
  } catch (const APIError& e) {
    EXPECT_EQ(e, APIError::http(502, ErrorBody{ErrorBody::Kind::invalid, "HTTP 502", std::nullopt}));
  }
  try {
    client->snapshot("no such run");
    FAIL() << "no failure";
  } catch (const APIError& e) {
    EXPECT_EQ(e, APIError::notFound());
  }
}

TEST_F(APIClientE2ETest, StreamsAnInferenceWithDeltasCutAnywhere) {
  auto client = makeClient();
  pair(*client);
  const InferRequest request = claimChatTurn(*client);

  // The server's own streamed answer.
  std::vector<std::string> deltas;
  const auto keep = [&](const std::string& text) { deltas.push_back(text); };
  const InferResponse answer = client->inferStream(request, keep);
  ASSERT_TRUE(std::holds_alternative<InferResponse::Text>(answer.value));
  std::string joined;
  for (const std::string& d : deltas) joined += d;
  EXPECT_EQ(joined, std::get<InferResponse::Text>(answer.value).text);

  // A scripted one: CRLF, and "ü" split between two writes.
  deltas.clear();
  scriptStream(json::Array{rawChunk("event: delta\r\ndata: {\"text\":\"Gr\xC3"), rawChunk("\xBC\xC3\x9F\"}\r\n\r"),
                           rawChunk("\n"), chunk(kFinalFrame)});
  EXPECT_EQ(client->inferStream(request, keep), (InferResponse{InferResponse::Text{"Grüß", "m"}}));
  EXPECT_THAT(deltas, ElementsAre("Grüß"));
}

TEST_F(APIClientE2ETest, StreamThatKeepsSendingOutlastsTheIdleLimitButAStalledOneDoesNot) {
  auto client = makeClient(300ms);
  pair(*client);
  const InferRequest request = claimChatTurn(*client);

  // Two seconds of keep-alive comments, far longer than the idle limit.
  scriptStream(json::Array{chunk(": ping\n", 100, 20), chunk(kFinalFrame)});
  EXPECT_EQ(client->inferStream(request), (InferResponse{InferResponse::Text{"Grüß", "m"}}));

  scriptStream(json::Array{chunk(": ping\n"), chunk(kFinalFrame, 1500)});
  try {
    client->inferStream(request);
    FAIL() << "no failure";
  } catch (const APIError& e) {
    ASSERT_EQ(e.kind(), APIError::Case::transport) << e.what();
    EXPECT_EQ(e.transportError()->code(), TransportError::Code::timedOut);
  }
}

TEST_F(APIClientE2ETest, CancellingInTheMiddleOfAStreamEndsInCancelled) {
  auto client = makeClient();
  pair(*client);
  const InferRequest request = claimChatTurn(*client);

  scriptStream(json::Array{chunk("event: delta\ndata: {\"text\":\"first\"}\n\n"), chunk(": ping\n", 100, 300),
                           chunk(kFinalFrame)});
  std::stop_source stop;
  std::vector<std::string> deltas;
  EXPECT_THROW(client->inferStream(
                   request,
                   [&](const std::string& text) {
                     deltas.push_back(text);
                     stop.request_stop();
                   },
                   stop.get_token()),
               Cancelled);
  EXPECT_THAT(deltas, ElementsAre("first"));

  // A stop while the transfer waits for bytes ends it too.
  scriptStream(json::Array{chunk(": ping\n", 100, 300), chunk(kFinalFrame)});
  std::stop_source later;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(300ms);  // on purpose: the stop comes while the transfer waits
    later.request_stop();
  });
  EXPECT_THROW(client->inferStream(request, {}, later.get_token()), Cancelled);
  // The client keeps working afterwards.
  EXPECT_EQ(client->inputRequests(), InputRequestList{});
}

}  // namespace
}  // namespace bv::test
