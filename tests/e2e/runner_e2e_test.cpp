// The runner with the real client and transport against the reference server:
// a paired computer claims a weekly-review draft, drafts it and commits it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/client/api_client.h"
#include "api/identity/in_memory_key_store.h"
#include "api/identity/pkce.h"
#include "core/json/codec.h"
#include "e2e/cutting_proxy.h"
#include "e2e/scripted_pairing.h"
#include "platform/linux/curl/curl_http_transport.h"
#include "runner/draft_coordinator_executor.h"
#include "runner/runner.h"
#include "support/fixed_jitter_source.h"
#include "support/http_client.h"
#include "support/reference_server.h"

namespace bv::test {
namespace {

using ::testing::ElementsAre;

constexpr std::string_view kDesktopPath = ReferenceServer::kDesktopPath;

class RunnerE2ETest : public ::testing::Test {
 protected:
  ReferenceServer server;
  std::shared_ptr<InMemoryKeyStore> store = std::make_shared<InMemoryKeyStore>();
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::optional<ActiveWorkSnapshot>> works;

  std::unique_ptr<APIClient> makeClient(const std::string& origin) {
    return std::make_unique<APIClient>(origin + std::string(kDesktopPath), std::make_shared<CurlHTTPTransport>(), store,
                                       std::string(BrivantaVersion::app));
  }

  void pair(APIClient& client) {
    const ScriptedPairing p = schedulePairing(server, client.deviceThumbprint());
    client.pairExchange(p.code, p.state, p.verifier, "Test Mac");
  }

  // A draft step whose inputs hold receipt "rcp_a", and the model's draft citing it.
  std::string queueDraftStep() {
    const json::Value step = server.control(
        "steps", json::Object{{"stepKind", "weekly_review.draft"},
                              {"inputRefs", json::Array{json::Object{{"kind", "receipt"}, {"id", "rcp_a"}}}}});
    server.control(
        "infer",
        json::Object{
            {"answers",
             json::Array{json::Object{
                 {"kind", "draft"},
                 {"title", "Week 12"},
                 {"markdown", "Revenue rose [A1]."},
                 {"citations", json::Array{json::Object{{"id", "[A1]"}, {"receiptId", "rcp_a"}, {"label", "Revenue"}}}},
                 {"model", "m-1"}}}}});
    return step.asObject().at("runId").asString();
  }

  std::unique_ptr<Runner> makeRunner(APIClient& client) {
    RunnerConfig config;
    config.random = std::make_shared<FixedJitterSource>(0.5);
    auto runner = std::make_unique<Runner>(
        client, Runner::Executors{{StepKind::weeklyReviewDraft, std::make_shared<DraftCoordinatorExecutor>()}},
        Runner::defaultSupportedSteps(), config);
    runner->setOnActiveWorkChange([this](const std::optional<ActiveWorkSnapshot>& work) {
      std::lock_guard lock(mutex);
      works.push_back(work);
      changed.notify_all();
    });
    return runner;
  }

  // Waits until a step has been shown and cleared again.
  bool waitForStepEnd() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [this] { return works.size() >= 2 && !works.back(); });
  }

  // The receipts the server holds, as their keys.
  std::vector<std::string> receiptKeys() {
    std::vector<std::string> keys;
    const json::Value state = server.state();
    for (const json::Value& r : state.asObject().at("receipts").asArray()) {
      keys.push_back(r.asObject().at("key").asString());
    }
    return keys;
  }
};

TEST_F(RunnerE2ETest, APairedRunnerClaimsDraftsAndCommitsAWeeklyReview) {
  auto client = makeClient(server.origin());
  pair(*client);
  const std::string runId = queueDraftStep();
  auto runner = makeRunner(*client);
  runner->start();
  ASSERT_TRUE(waitForStepEnd());
  runner->stop();

  ASSERT_EQ(works.size(), 2u);
  EXPECT_EQ(works[0]->runId, runId);
  EXPECT_EQ(works[0]->statusLabel, "Drafting weekly review…");

  const std::string commit = "POST runs/" + runId + "/workers/";
  // After the pairing: presence, claim, draft, commit.
  const auto routes = server.desktopRoutes();
  ASSERT_GE(routes.size(), 5u);
  EXPECT_THAT(std::vector<std::string>(routes.begin() + 1, routes.begin() + 4),
              ElementsAre(::testing::StartsWith("POST devices/"), "POST runs/claim", "POST model/infer"));
  EXPECT_THAT(routes[4], ::testing::AllOf(::testing::StartsWith(commit), ::testing::EndsWith("/commit")));

  const json::Value state = server.state();
  const auto& receipts = state.asObject().at("receipts").asArray();
  ASSERT_EQ(receipts.size(), 1u);
  const auto& receipt = receipts[0].asObject();
  EXPECT_EQ(receipt.at("key").asString(), runId + " " + runId + ":coordinator:draft");
  EXPECT_EQ(receipt.at("result"), json::parse(R"({"stepKind":"weekly_review.draft","stepVersion":1,"title":"Week 12",
      "markdown":"Revenue rose [A1].","citations":[{"id":"[A1]","receiptId":"rcp_a","label":"Revenue"}],
      "missing":[]})"));
}

TEST_F(RunnerE2ETest, ACommitWhoseAnswerIsLostIsAnsweredByItsReceipt) {
  CuttingProxy proxy(server.port(), "/commit HTTP/1.");
  auto client = makeClient(proxy.origin());
  pair(*client);
  const std::string runId = queueDraftStep();
  auto runner = makeRunner(*client);
  runner->start();
  ASSERT_TRUE(waitForStepEnd());
  runner->stop();

  EXPECT_EQ(proxy.cuts(), 1);
  // One commit reached the server; the receipt lookup found it, so it was not sent again.
  const auto routes = server.desktopRoutes();
  int commits = 0, lookups = 0;
  for (const std::string& r : routes) {
    if (r.ends_with("/commit")) ++commits;
    if (r.starts_with("GET runs/" + runId + "/receipts/")) ++lookups;
  }
  EXPECT_EQ(commits, 1);
  EXPECT_EQ(lookups, 1);
  EXPECT_THAT(receiptKeys(), ElementsAre(runId + " " + runId + ":coordinator:draft"));
  // The server counts the step as done.
  std::vector<std::string> statuses;
  const json::Value state = server.state();
  for (const json::Value& run : state.asObject().at("runs").asArray()) {
    if (run.asObject().at("id").asString() != runId) continue;
    for (const json::Value& worker : run.asObject().at("workers").asArray()) {
      statuses.push_back(worker.asObject().at("status").asString());
    }
  }
  EXPECT_THAT(statuses, ElementsAre("completed"));
}

// The claim that handed the step over reached the server, and its answer
// was lost: this computer never learnt the attempt, and the protocol has no
// way to ask which step the server leased to it. The step comes back once
// its lease ends, and runs once, under a new attempt.
TEST_F(RunnerE2ETest, AStepWhoseClaimAnswerWasLostRunsOnceWhenItsLeaseEnds) {
  // Shorter than the loop's first backoff (2 s).
  server.control("config", json::Object{{"leaseSeconds", 1}});
  auto client = makeClient(server.origin());
  pair(*client);
  const std::string runId = queueDraftStep();
  server.script("POST " + std::string(kDesktopPath) + "/runs/claim",
                R"([{"landed": true, "status": 503, "body": {"error": "unavailable", "message": "gateway"}}])");
  auto runner = makeRunner(*client);
  runner->start();
  ASSERT_TRUE(waitForStepEnd());
  runner->stop();

  const auto routes = server.desktopRoutes();
  EXPECT_EQ(std::count(routes.begin(), routes.end(), "POST runs/claim"), 2);
  EXPECT_EQ(std::count(routes.begin(), routes.end(), "POST model/infer"), 1);
  EXPECT_THAT(receiptKeys(), ElementsAre(runId + " " + runId + ":coordinator:draft"));
  const json::Value state = server.state();
  for (const json::Value& run : state.asObject().at("runs").asArray()) {
    if (run.asObject().at("id").asString() != runId) continue;
    const auto& worker = run.asObject().at("workers").asArray().at(0).asObject();
    EXPECT_EQ(worker.at("status").asString(), "completed");
    EXPECT_EQ(worker.at("generation"), json::Value(2)) << "the lost claim's attempt, then this one";
  }
}

}  // namespace
}  // namespace bv::test
