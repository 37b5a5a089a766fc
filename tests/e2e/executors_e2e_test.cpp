// The executors run by the real runner, API client and transport against the
// reference server: a chat turn with a local tool reading from an approved
// folder, and the metrics of a confirmed capture.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/client/api_client.h"
#include "api/identity/in_memory_key_store.h"
#include "api/identity/pkce.h"
#include "core/concurrency/clock.h"
#include "core/json/codec.h"
#include "core/settings/defaults.h"
#include "e2e/scripted_inputs.h"
#include "e2e/scripted_pairing.h"
#include "localtools/command_tools.h"
#include "localtools/local_tool_executor.h"
#include "localtools/local_workspace_store.h"
#include "platform/linux/curl/curl_http_transport.h"
#include "runner/capture_validator.h"
#include "runner/chat_turn_executor.h"
#include "runner/confirmed_fixture.h"
#include "runner/metrics_executor.h"
#include "runner/runner.h"
#include "runner/step_execution.h"
#include "support/http_client.h"
#include "support/manual_main_queue.h"
#include "support/reference_server.h"
#include "support/temp_dir.h"

namespace bv::test {
namespace {

// The client's base URL is the server origin plus this path, so every desktop route read back from
// the request log later ("/steps/…/commit", "/tools", "/model/infer") is relative to it.
constexpr std::string_view kDesktopPath = ReferenceServer::kDesktopPath;

// The scripted turns call no "mac_" tool.
class NoMacTools final : public MacCapabilityExecuting {
 public:
  // Any call that reaches this executor throws a logic_error naming the tool, so a turn that
  // routed a tool here fails the test with that tool's name instead of producing an output.
  JSONValue execute(LocalToolName tool, const ToolInput&, std::stop_token) override {
    throw std::logic_error(std::string(rawValue(tool)) + " was not expected");
  }
};

// Members are built in declaration order, and that order matters: server before client because the
// client's base URL is read from server.origin(), and temp before defaults because the defaults
// file lives in the temporary folder.
class ExecutorsE2ETest : public ::testing::Test {
 protected:
  ReferenceServer server;
  std::shared_ptr<InMemoryKeyStore> keys = std::make_shared<InMemoryKeyStore>();
  std::unique_ptr<APIClient> client = std::make_unique<APIClient>(
      server.origin() + std::string(kDesktopPath), std::make_shared<CurlHTTPTransport>(), keys, "0.1.0-r9");

  TempDir temp;
  ManualMainQueue mainQueue;
  SystemClock clock;
  Defaults defaults{temp.path() / "defaults.json"};
  std::shared_ptr<LocalWorkspaceStore> folders = std::make_shared<LocalWorkspaceStore>(defaults, mainQueue, clock);

  // Schedules a pairing on the server for this client's device thumbprint, then exchanges the
  // scripted code, state and verifier. Both tests call it before any step is queued or claimed.
  void pair() {
    const ScriptedPairing p = schedulePairing(server, client->deviceThumbprint());
    client->pairExchange(p.code, p.state, p.verifier, "Test Mac");
  }
};

// One pollOnce runs a whole two-step chat turn: the first model answer asks for one local and two
// server tools, and the second answers in text.
TEST_F(ExecutorsE2ETest, APairedMacRunsAScriptedChatTurnAndCommitsEveryStep) {
  pair();

  // An approved folder with one note in it.
  const std::filesystem::path project = temp.path() / "project";
  std::filesystem::create_directories(project);
  std::ofstream(project / "notes.md") << "Ship the beta on Friday.";
  // The returned folder's id becomes the scopeId of the local_read_file call below, and "notes.md"
  // is resolved relative to the approved folder.
  const ApprovedFolder folder = folders->addFolder(project, std::string("project"), false);

  // Queuing the step answers with the runId and stepId that are read after the poll to find the
  // commits and check their keys.
  const json::Value queued = server.control(
      "steps", json::Object{{"stepKind", "chat.turn"},
                            {"inputRefs", json::Array{json::Object{{"kind", "conversation"}, {"id", "conv-7"}}}}});
  // Only web_search gets a scripted output; fetch_page has none, and its result is checked further
  // down as an echo of its tool name and input.
  server.control("tool-outputs", json::Object{{"outputs", json::Object{{"web_search", json::Object{{"hits", 2}}}}}});
  const json::Value firstAnswer = json::Object{
      {"kind", "tool_calls"},
      {"text", "Let me look."},
      {"model", "m"},
      {"calls",
       json::Array{
           json::Object{{"toolCallId", "t1"},
                        {"tool", "local_read_file"},
                        {"input", json::Object{{"scopeId", folder.id}, {"relativePath", "notes.md"}}}},
           json::Object{{"toolCallId", "t2"}, {"tool", "web_search"}, {"input", json::Object{{"query", "beta date"}}}},
           json::Object{{"toolCallId", "t3"},
                        {"tool", "fetch_page"},
                        {"input", json::Object{{"url", "https://example.com"}}}}}}};
  const json::Value secondAnswer =
      json::Object{{"kind", "text"}, {"text", "The beta ships on Friday."}, {"model", "m"}};
  // The answers are handed out one per inference in order: tool calls first, then the final text.
  server.control("infer", json::Object{{"answers", json::Array{firstAnswer, secondAnswer}}});

  auto localTools =
      std::make_shared<LocalToolExecutor>(folders, std::make_shared<CommandTools>(), std::make_shared<NoMacTools>());
  // Only chatTurn has an executor here; local tools go through LocalToolExecutor, with NoMacTools
  // standing behind any "mac_" tool.
  Runner runner(*client, {{StepKind::chatTurn, std::make_shared<ChatTurnExecutor>(localToolRunner(localTools))}},
                Runner::defaultSupportedSteps(), RunnerConfig{});
  EXPECT_EQ(runner.pollOnce(std::nullopt, {}).kind, PollOutcome::Kind::executed);
  const std::string runId = queued.asObject().at("runId").asString();
  const std::string stepId = queued.asObject().at("stepId").asString();

  // Every model step was committed with its own key, the last one final.
  const std::vector<json::Value> commits = server.desktopBodies("POST", "/steps/" + stepId + "/commit");
  // One commit per model step: the tool-call step and the final text step.
  ASSERT_EQ(commits.size(), 2u);
  std::vector<ChatTurnStepResult> results;
  for (const json::Value& body : commits) {
    const CommitRequest request = decodeCommitRequest(json::Node(body));
    // The key is runId + ":step:" + the step's index; the first body is checked when results is
    // empty, so it must end in ":step:0", and the second in ":step:1".
    EXPECT_EQ(request.idempotencyKey, runId + ":step:" + std::to_string(results.size()));
    results.push_back(std::get<ChatTurnStepResult>(request.result.value));
    // Each commit found its receipt on the server.
    EXPECT_TRUE(client->receipt(runId, request.idempotencyKey).has_value());
  }

  const ChatTurnStepResult& first = results[0];
  EXPECT_EQ(first.conversationId, "conv-7");
  EXPECT_EQ(first.turnId, runId);
  EXPECT_EQ(first.disposition, ChatTurnStepResult::Disposition::continue_);
  // Three tool parts in call order (t1, t2, t3), then the model's text as the fourth part.
  ASSERT_EQ(first.parts.size(), 4u);
  const auto& read = std::get<ChatTurnStepResult::Part::Tool>(first.parts[0].value);
  EXPECT_EQ(read.toolCallId, "t1");
  ASSERT_NE(read.output.member("content"), nullptr);
  EXPECT_EQ(*read.output.member("content"), JSONValue("Ship the beta on Friday."));
  const auto& search = std::get<ChatTurnStepResult::Part::Tool>(first.parts[1].value);
  // The scripted integer 2 is compared as the JSON number 2.0.
  EXPECT_EQ(search.output, JSONValue(JSONValue::Object{{"hits", 2.0}}));
  const auto& fetch = std::get<ChatTurnStepResult::Part::Tool>(first.parts[2].value);
  EXPECT_EQ(fetch.output, JSONValue(JSONValue::Object{{"tool", "fetch_page"},
                                                      {"input", JSONValue::Object{{"url", "https://example.com"}}}}));
  EXPECT_EQ(first.parts[3], ChatTurnStepResult::Part{ChatTurnStepResult::Part::Text{"Let me look."}});

  EXPECT_EQ(results[1].stepIndex, 1);
  EXPECT_EQ(results[1].disposition, ChatTurnStepResult::Disposition::final);
  EXPECT_EQ(results[1].parts,
            std::vector<ChatTurnStepResult::Part>{{ChatTurnStepResult::Part::Text{"The beta ships on Friday."}}});

  // The two server calls went as one batch; the next inference carried all three results.
  const std::vector<json::Value> tools = server.desktopBodies("POST", "/tools");
  // The local read never reaches the server; only t2 and t3 go to /tools, together in one request.
  ASSERT_EQ(tools.size(), 1u);
  EXPECT_EQ(tools[0].asObject().at("calls").asArray().size(), 2u);
  const std::vector<json::Value> inferences = server.desktopBodies("POST", "/model/infer");
  ASSERT_EQ(inferences.size(), 2u);
  // The second inference is step 1 and carries all three results, the local read first and
  // identical to the committed output.
  const InferRequest second = decodeInferRequest(json::Node(inferences[1]));
  EXPECT_EQ(second.stepIndex, 1);
  ASSERT_EQ(second.toolResults.size(), 3u);
  EXPECT_EQ(second.toolResults[0].output, read.output);
}

TEST_F(ExecutorsE2ETest, ConfirmedMetricsAreCommittedUnderTheirGrant) {
  pair();
  // The server's run and input request ids must match the capture's, because the grant and the
  // claim below name them.
  scheduleMetricsInputRequest(server, "run-m", "ir-1");
  ConfirmedCapture capture = confirmedCapture();
  capture.runId = "run-m";
  capture.inputRequestId = "ir-1";
  const std::vector<NormalizedMetric> metrics = CaptureValidator::validate(capture);
  // The same hash goes into the grant, the executor and the expected commit, so the committed
  // metrics are tied to what was granted.
  const std::string hash = metricsContentHash(metrics);

  // As the runner controller does: a grant for the hash, then a claim naming it.
  const CaptureSource::Tab& tab = *capture.source.asTab();
  const Date stagedAt = std::chrono::system_clock::now();
  // The grant describes the tab the capture came from, its document binding, its destinations and
  // its purpose, next to the content hash.
  const CaptureGrantResponse grant = client->createCaptureGrant(
      CaptureGrantRequest{"run-m", "ir-1", capture.adapter, CaptureKind::chromeTab, std::nullopt, tab.origin, tab.path,
                          capture.documentBinding(), hash, capture.destinations, CapturePurpose::weeklyReviewMetrics});
  ClaimRequest claimRequest;
  claimRequest.supportedSteps = Runner::defaultSupportedSteps();
  // The claim names the grant; the server must answer with a Claimed weeklyReviewMetrics step for
  // the test to continue.
  claimRequest.capture = ClaimCapture{"run-m", "ir-1", grant.captureGrantId};
  const ClaimResponse claimed = client->claim(claimRequest);
  const auto* step = std::get_if<ClaimResponse::Claimed>(&claimed.result);
  ASSERT_NE(step, nullptr);
  ASSERT_EQ(step->claim.stepKind, StepKind::weeklyReviewMetrics);

  MetricsExecutor executor(capture, grant, hash, stagedAt);
  // No executors are registered: the step is run through execute with the MetricsExecutor passed
  // in directly.
  Runner runner(*client, {}, Runner::defaultSupportedSteps(), RunnerConfig{});
  runner.execute(step->claim, executor);

  const std::vector<json::Value> commits = server.desktopBodies("POST", "/steps/" + step->claim.stepId + "/commit");
  ASSERT_EQ(commits.size(), 1u);
  const CommitRequest commit = decodeCommitRequest(json::Node(commits[0]));
  // Unlike chat turns, the key is built from the run and the step id, not a step index.
  EXPECT_EQ(commit.idempotencyKey, "run-m:metrics:" + step->claim.stepId);
  // The committed result carries the grant's id and proof, the hash, the validated metrics and the
  // capture's provenance.
  EXPECT_EQ(commit.result, (StepResult{MetricsResult{1, grant.captureGrantId, grant.captureProof, hash, metrics,
                                                     sourceProvenance(capture)}}));
  EXPECT_TRUE(client->receipt("run-m", commit.idempotencyKey).has_value());
}

}  // namespace
}  // namespace bv::test
