// The runner controller with the real API client and transport against the
// reference server: pairing, a confirmed capture committed under its grant,
// relay frames run on the MCP SDK's tool server, a sign-out that cannot
// delete the device key, and revokes the server missed or refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/identity/pkce.h"
#include "core/json/codec.h"
#include "core/settings/defaults.h"
#include "e2e/scripted_inputs.h"
#include "e2e/scripted_pairing.h"
#include "platform/linux/curl/curl_http_transport.h"
#include "runner/capture_validator.h"
#include "runner/confirmed_fixture.h"
#include "runner/fakes/flaky_key_store.h"
#include "runner/metrics_executor.h"
#include "runner/pending_revoke.h"
#include "runner/runner_controller.h"
#include "support/eventually.h"
#include "support/http_client.h"
#include "support/manual_main_queue.h"
#include "support/node_server.h"
#include "support/reference_server.h"
#include "support/temp_dir.h"

namespace bv::test {
namespace {

class RunnerControllerE2ETest : public ::testing::Test {
 protected:
  ReferenceServer server;
  NodeServer tools{{.script = NodeServer::sourcePath("tests/mcp_server/server.mjs"),
                    .arguments = {"--relay-tools"},
                    .requiredPackage = "@modelcontextprotocol/sdk",
                    .name = "the MCP test server"}};
  ManualMainQueue queue;
  TempDir temp;
  Defaults defaults{temp.path() / "defaults.json"};
  std::shared_ptr<FlakyKeyStore> keys = std::make_shared<FlakyKeyStore>();
  std::shared_ptr<RunnerController> controller;

  ~RunnerControllerE2ETest() override { controller.reset(); }

  RunnerController& make(const std::string& origin = {}) {
    controller = RunnerController::create(origin.empty() ? server.origin() : origin, keys,
                                          RunnerController::Parts{.queue = queue,
                                                                  .defaults = defaults,
                                                                  .transport = std::make_shared<CurlHTTPTransport>(),
                                                                  .mcpEndpoint = tools.url("/mcp"),
                                                                  .revokeStoreFor = keptStores()});
    return *controller;
  }

  // The kept devices' stores, which outlive a controller as the keyring does.
  DeviceRevoker::StoreFor keptStores() {
    return [this](const std::string& slot, std::optional<KeptIn> in) -> DeviceRevoker::KeptStore {
      std::lock_guard lock(keptLock);
      auto& store = kept[slot];
      if (!store) store = std::make_shared<FlakyKeyStore>();
      return {in.value_or(KeptIn::keyring), store};
    };
  }
  std::map<std::string, std::shared_ptr<FlakyKeyStore>> kept;
  std::mutex keptLock;

  // Pairs through the controller as the app model does, then lets the main
  // thread take the pairing in.
  void pair(RunnerController& c) {
    c.attach();
    const ScriptedPairing p = schedulePairing(server, c.deviceKeyThumbprint());
    c.completePairing(p.code, p.state, p.verifier, {});
    ASSERT_TRUE(settle([&] { return c.isPaired().get(); }));
    EXPECT_EQ(c.pairedWorkspaceSlug().get(), "acme");
  }

  bool settle(const std::function<bool()>& done) {
    if (eventually(queue, done, std::chrono::seconds(30))) return true;
    ADD_FAILURE() << "did not settle";
    return false;
  }

  static std::optional<std::string> listedIn(const RunnerController& c) {
    const auto& device = c.deviceStillListed().get();
    return device ? std::optional(device->workspaceSlug) : std::nullopt;
  }

  // Whether the server has revoked the device.
  bool revoked(const std::string& deviceId) {
    const json::Value state = server.state();
    for (const auto& device : state.asObject().at("devices").asArray()) {
      const auto& fields = device.asObject();
      if (fields.at("deviceId").asString() == deviceId) return fields.at("revoked").asBool();
    }
    ADD_FAILURE() << "the server does not know " << deviceId;
    return false;
  }
};

TEST_F(RunnerControllerE2ETest, AConfirmedCaptureIsGrantedClaimedAndCommittedWithItsContentHash) {
  RunnerController& c = make();
  pair(c);
  scheduleMetricsInputRequest(server, "run-m", "ir-1");
  ConfirmedCapture capture = confirmedCapture();
  capture.runId = "run-m";
  capture.inputRequestId = "ir-1";
  const std::vector<NormalizedMetric> metrics = CaptureValidator::validate(capture);
  const std::string hash = metricsContentHash(metrics);

  c.submit(capture, {});

  const std::vector<json::Value> grants = server.desktopBodies("POST", "/captures");
  ASSERT_EQ(grants.size(), 1u);
  EXPECT_EQ(grants[0].asObject().at("contentHash").asString(), hash);
  const std::vector<json::Value> claims = server.desktopBodies("POST", "/runs/claim");
  const auto withCapture = std::find_if(claims.begin(), claims.end(),
                                        [](const json::Value& body) { return body.asObject().contains("capture"); });
  ASSERT_NE(withCapture, claims.end());
  const std::string grantId = withCapture->asObject().at("capture").asObject().at("captureGrantId").asString();

  const std::vector<json::Value> commits = server.desktopBodies("POST", "/commit");
  ASSERT_EQ(commits.size(), 1u);
  const CommitRequest commit = decodeCommitRequest(json::Node(commits[0]));
  const auto& result = std::get<MetricsResult>(commit.result.value);
  EXPECT_EQ(result.contentHash, hash);
  EXPECT_EQ(result.captureGrantId, grantId);
  EXPECT_EQ(result.normalizedMetrics, metrics);
  EXPECT_TRUE(commit.idempotencyKey.starts_with("run-m:metrics:"));
  EXPECT_TRUE(c.client().receipt("run-m", commit.idempotencyKey).has_value());

  // The step's end reached the controller; nothing is left shown.
  ASSERT_TRUE(settle([&] { return !c.activeWork().get().has_value(); }));
}

TEST_F(RunnerControllerE2ETest, RelayFramesRunOnTheLocalToolServerAndAreCompleted) {
  defaults.setBool(RunnerController::kRelayEnabledKey, true);
  RunnerController& c = make();
  pair(c);
  ASSERT_TRUE(c.executorRelay().isStarted());
  ASSERT_TRUE(
      settle([&] { return !server.state().asObject().at("relay").asObject().at("registrations").asArray().empty(); }));

  server.control(
      "relay/frames",
      json::Object{
          {"frames",
           json::Array{
               json::Object{{"id", "f1"}, {"tool", "search"}, {"args", json::Object{{"query", "beta “launch”"}}}},
               json::Object{{"id", "f2"}, {"tool", "exec"}, {"args", json::Object{{"command", "ls"}}}},
               json::Object{{"id", "f3"},
                            {"tool", "call"},
                            {"args", json::Object{{"name", "x"}, {"arguments", json::Object{{"a", 1}}}}}}}}});
  json::Array completions;
  ASSERT_TRUE(settle([&] {
    completions = server.state().asObject().at("relay").asObject().at("completions").asArray();
    return completions.size() == 3;
  }));
  EXPECT_EQ(completions[0], json::parse(R"({"type":"complete","frameId":"f1",)"
                                        R"("text":"search {\"query\":\"beta “launch”\"}","isError":false})"));
  EXPECT_EQ(completions[1], json::parse(R"({"type":"complete","frameId":"f2","isError":true,)"
                                        R"("error":"Unsupported Executor relay tool."})"));
  EXPECT_EQ(completions[2], json::parse(R"({"type":"complete","frameId":"f3",)"
                                        R"("text":"call {\"name\":\"x\",\"arguments\":{\"a\":1}}","isError":false})"));

  const json::Object registration =
      server.state().asObject().at("relay").asObject().at("registrations").asArray().at(0).asObject();
  EXPECT_EQ(registration.at("url").asString(), tools.url("/mcp"));
  EXPECT_EQ(registration.at("label").asString(), "Executor on this Mac");
}

TEST_F(RunnerControllerE2ETest, ASignOutWhoseKeyCannotBeDeletedStaysPairedAndSaysSo) {
  RunnerController& c = make();
  pair(c);
  ASSERT_TRUE(keys->loadDeviceKey().has_value());
  keys->failKeyDeletion = true;

  c.signOut();
  ASSERT_TRUE(settle([&] { return c.signOutState().get().blocked(); }));
  EXPECT_TRUE(c.isPaired().get());
  EXPECT_EQ(c.statusText(), "Sign-out didn't finish");
  EXPECT_EQ(c.signOutState().get().message, RunnerController::kSignOutFailedMessage);
  // The server heard of the sign-out, and the tokens went all the same.
  EXPECT_EQ(server.desktopBodies("POST", "/revoke").size(), 1u);
  EXPECT_FALSE(keys->loadDeviceTokens().has_value());
  EXPECT_TRUE(keys->loadDeviceKey().has_value());

  keys->failKeyDeletion = false;
  c.signOut();
  ASSERT_TRUE(settle([&] { return !c.isPaired().get(); }));
  EXPECT_EQ(c.signOutState().get().kind, SignOutState::Kind::signedOut);
  EXPECT_EQ(c.statusText(), "Not paired");
  EXPECT_FALSE(keys->loadDeviceKey().has_value());
}

// A revoke the server did not take, and a key that cannot be deleted: the
// device is kept apart for the revoker, which revokes this very device once
// the server takes it, whatever became of the sign-out's own secrets.
TEST_F(RunnerControllerE2ETest, ASignOutWhoseRevokeFailedAndWhoseKeyStaysIsRevokedByTheRevoker) {
  RunnerController& c = make();
  pair(c);
  const std::string deviceId = c.client().deviceId().value_or("");
  ASSERT_FALSE(deviceId.empty());
  server.script("POST /api/internal/desktop/v1/devices/" + deviceId + "/revoke",
                R"([{"status": 503, "body": {"error": "unavailable", "message": "down for maintenance"}}])");
  keys->failKeyDeletion = true;

  c.signOut();
  ASSERT_TRUE(settle([&] { return c.signOutState().get().blocked(); }));
  EXPECT_FALSE(revoked(deviceId));
  EXPECT_TRUE(keys->loadDeviceKey().has_value());

  keys->failKeyDeletion = false;
  c.signOut();
  ASSERT_TRUE(settle([&] { return c.signOutState().get().kind == SignOutState::Kind::signedOut; }));
  EXPECT_FALSE(c.signOutState().get().serverReached);
  EXPECT_FALSE(keys->loadDeviceKey().has_value());
  EXPECT_FALSE(keys->loadDeviceTokens().has_value());

  queue.advance(30);
  ASSERT_TRUE(settle([&] { return !listedIn(c).has_value(); }));
  EXPECT_TRUE(revoked(deviceId));
  EXPECT_EQ(server.desktopBodies("POST", "/revoke").size(), 2u);
}

// Signed out while the server could not be reached: the device stays
// listed, kept apart with its key and session, until the server is back;
// then the revoker revokes it with them, refreshing the session that
// expired meanwhile, and forgets them.
TEST_F(RunnerControllerE2ETest, ASignOutWhileTheServerIsAwayRevokesTheDeviceOnceItIsBack) {
  RunnerController& c = make();
  pair(c);
  const std::string deviceId = c.client().deviceId().value_or("");
  ASSERT_FALSE(deviceId.empty());
  const std::string revokeRoute = "POST /api/internal/desktop/v1/devices/" + deviceId + "/revoke";
  // Behind a gateway whose server is down: the sign-out's try and the next.
  const std::string down =
      R"({"status": 502, "headers": {"content-type": "text/html"}, "body": "<html>Bad gateway</html>"})";
  server.script(revokeRoute, "[" + down + ", " + down + "]");

  c.signOut();
  ASSERT_TRUE(settle([&] { return c.signOutState().get().kind == SignOutState::Kind::signedOut; }));
  EXPECT_FALSE(c.signOutState().get().serverReached);
  EXPECT_FALSE(keys->loadDeviceTokens().has_value());
  EXPECT_EQ(listedIn(c), "acme");
  EXPECT_FALSE(revoked(deviceId));

  queue.advance(30);
  ASSERT_TRUE(settle([&] { return server.desktopBodies("POST", "/revoke").size() == 2 && queue.pending() > 0; }));
  EXPECT_FALSE(revoked(deviceId));
  EXPECT_EQ(listedIn(c), "acme");

  // Back, with the kept access token expired meanwhile.
  server.control("tokens/expire", json::Object{{"deviceId", deviceId}});
  queue.advance(60);
  ASSERT_TRUE(settle([&] { return !listedIn(c).has_value(); }));
  EXPECT_TRUE(revoked(deviceId));
  EXPECT_EQ(server.desktopRouteCount("POST session/refresh"), 1u);
  for (const auto& [slot, store] : kept) {
    EXPECT_FALSE(store->loadDeviceKey().has_value()) << slot;
    EXPECT_FALSE(store->loadDeviceTokens().has_value()) << slot;
  }
  const std::size_t revokes = server.desktopBodies("POST", "/revoke").size();
  queue.advance(3600);
  queue.drain();
  EXPECT_EQ(server.desktopBodies("POST", "/revoke").size(), revokes);
}

// The server refuses the revoke: the device stays listed, and what revokes
// it is kept, until the user removes it on the Devices page; the next try
// then hears the device is gone, and only then are its secrets deleted.
TEST_F(RunnerControllerE2ETest, ARefusedRevokeIsKeptUntilTheDeviceIsRemovedOnTheDevicesPage) {
  RunnerController& c = make();
  pair(c);
  const std::string deviceId = c.client().deviceId().value_or("");
  ASSERT_FALSE(deviceId.empty());
  server.script("POST /api/internal/desktop/v1/devices/" + deviceId + "/revoke",
                R"([{"status": 403, "body": {"error": "forbidden", "message": "devices are managed by admins"}}])");

  c.signOut();
  ASSERT_TRUE(settle([&] { return c.signOutState().get().kind == SignOutState::Kind::signedOut; }));
  EXPECT_FALSE(c.signOutState().get().serverReached);
  EXPECT_FALSE(keys->loadDeviceTokens().has_value());
  ASSERT_TRUE(c.deviceStillListed().get().has_value());
  EXPECT_EQ(c.deviceStillListed().get()->because, ListedBecause::refused);
  EXPECT_FALSE(revoked(deviceId));
  // What revokes it is kept apart; nothing is left in this computer's own
  // store, also after a request made signed out (a receipt the review asks
  // for, say), which sends nothing.
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept.begin()->second->loadDeviceKey().has_value());
  const std::size_t sent = server.desktopRoutes().size();
  EXPECT_THROW(c.client().receipt("run-1", "run-1:metrics:s1", {}), APIError);
  EXPECT_FALSE(keys->loadDeviceKey().has_value());
  EXPECT_EQ(server.desktopRoutes().size(), sent);

  server.control("devices/remove", json::Object{{"deviceId", deviceId}});
  queue.advance(15 * 60);
  ASSERT_TRUE(settle([&] { return !c.deviceStillListed().get().has_value(); }));
  EXPECT_EQ(server.desktopBodies("POST", "/revoke").size(), 2u);
  EXPECT_FALSE(defaults.contains(kPendingRevokesKey));
}

// After the app's server changed, a device kept for the old one sends
// nothing to the new one, neither its token nor its refresh; it is revoked
// once the app talks to its own server again.
TEST_F(RunnerControllerE2ETest, ARevokeWaitingWhenTheServerChangesGoesOnlyToItsOwnServer) {
  RunnerController& first = make();
  pair(first);
  const std::string deviceId = first.client().deviceId().value_or("");
  ASSERT_FALSE(deviceId.empty());
  server.script("POST /api/internal/desktop/v1/devices/" + deviceId + "/revoke",
                R"([{"status": 503, "body": {"error": "unavailable", "message": "down for maintenance"}}])");
  first.signOut();
  ASSERT_TRUE(settle([&] { return first.signOutState().get().kind == SignOutState::Kind::signedOut; }));
  controller.reset();

  ReferenceServer other;
  make(other.origin()).attach();
  ASSERT_TRUE(settle([&] { return controller->deviceStillListed().get().has_value(); }));
  EXPECT_EQ(controller->deviceStillListed().get()->because, ListedBecause::otherServer);
  queue.advance(24 * 3600);
  queue.drain();
  EXPECT_EQ(other.desktopBodies("POST", "/revoke").size(), 0u);
  EXPECT_EQ(other.desktopRouteCount("POST session/refresh"), 0u);
  controller.reset();

  RunnerController& back = make();
  back.attach();
  ASSERT_TRUE(settle([&] { return !back.deviceStillListed().get().has_value(); }));
  EXPECT_TRUE(revoked(deviceId));
}

}  // namespace
}  // namespace bv::test
