// The review queue on the runner controller's real client against the
// reference server: weekly reviews the server would not list are asked for
// again, at once when the review comes forward and on their own after a
// wait, and shown (Confirm enabled) as soon as the server lists them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "core/files/read_file.h"
#include "core/json/codec.h"
#include "core/settings/defaults.h"
#include "e2e/scripted_inputs.h"
#include "e2e/scripted_pairing.h"
#include "e2e/settled_with_server.h"
#include "evidence/evidence_review_store.h"
#include "evidence/local_evidence_center.h"
#include "evidence/runner_evidence_runner.h"
#include "platform/linux/curl/curl_http_transport.h"
#include "runner/fakes/flaky_key_store.h"
#include "runner/runner_controller.h"
#include "support/manual_main_queue.h"
#include "support/reference_server.h"
#include "support/temp_dir.h"

namespace bv::test {
namespace {

const std::string kInputRequests = "GET " + std::string(ReferenceServer::kDesktopPath) + "/input-requests";

class EvidenceReviewE2ETest : public ::testing::Test {
 protected:
  ~EvidenceReviewE2ETest() override {
    center.reset();
    controller.reset();
  }

  bool settle(const std::function<bool()>& done) { return settledWithServer(queue, server, done); }
  bool pair() {
    controller = RunnerController::create(
        server.origin(), std::make_shared<FlakyKeyStore>(),
        RunnerController::Parts{
            .queue = queue, .defaults = defaults, .transport = std::make_shared<CurlHTTPTransport>()});
    controller->attach();
    const ScriptedPairing pairing = schedulePairing(server, controller->deviceKeyThumbprint());
    controller->completePairing(pairing.code, pairing.state, pairing.verifier, {});
    return settle([&] { return controller->isPaired().get(); });
  }
  // The review, for the paired runner; kept in `store` when there is one.
  void openReview(const std::shared_ptr<EvidenceReviewStore>& store = nullptr) {
    center = LocalEvidenceCenter::create(queue, defaults, nullptr, metric_number::DecimalMark::comma);
    center->setRunner(std::make_shared<RunnerEvidenceRunner>(controller));
    center->setWaitingRunsAvailable(true);
    if (store) {
      center->restore(store);
      settle([&] { return center->restored(); });
    }
  }
  // A file's one row handed in for review.
  void handInUmsatz() {
    center->enqueue(LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "umsatz.csv",
                                            {{"Umsatz", "4,7", "usd", "2026-12-17T04:25:08Z"}}));
  }
  std::size_t asked() { return server.desktopRouteCount("GET input-requests"); }
  WaitingRunsState state() { return center->waitingRunsState().get(); }

  ReferenceServer server;
  ManualMainQueue queue;
  TempDir temp;
  Defaults defaults{temp.path() / "defaults.json"};
  std::shared_ptr<RunnerController> controller;
  std::shared_ptr<LocalEvidenceCenter> center;
};

TEST_F(EvidenceReviewE2ETest, WeeklyReviewsTheServerRefusedAreShownOnceItListsThem) {
  ASSERT_TRUE(pair());
  scheduleMetricsInputRequest(server, "run-m", "ir-1");
  // The server is in trouble for its next two answers.
  server.script(kInputRequests, R"([
    {"status": 503, "body": {"error": "invalid", "message": "down for maintenance"}},
    {"status": 503, "body": {"error": "invalid", "message": "down for maintenance"}}
  ])");

  openReview();
  handInUmsatz();
  ASSERT_TRUE(settle([&] { return state() == WaitingRunsState::failed; }));
  EXPECT_EQ(asked(), 1u);
  EXPECT_EQ(noTargetsText(state()), std::string(review_texts::kRunsFailed));
  EXPECT_FALSE(EvidenceEditorModel::canConfirm(center->targets().get(), false));

  // The window comes forward: asked again at once; still refused.
  center->cameForward();
  ASSERT_TRUE(settle([&] { return asked() == 2 && state() == WaitingRunsState::failed; }));

  // Asked again on its own once the wait (longer after each failure) is over.
  queue.advance(LocalEvidenceCenter::kFirstRetrySeconds);
  queue.drain();
  EXPECT_EQ(asked(), 2u) << "the second failure waits longer than the first";
  queue.advance(LocalEvidenceCenter::kFirstRetrySeconds);
  ASSERT_TRUE(settle([&] { return state() == WaitingRunsState::loaded; }));
  EXPECT_EQ(asked(), 3u);
  ASSERT_EQ(center->targets().get().size(), 1u);
  EXPECT_EQ(center->targets().get().front().inputRequestId, "ir-1");
  EXPECT_TRUE(EvidenceEditorModel::canConfirm(center->targets().get(), false));
}

// A commit that reached the server and whose answer was lost, while the
// receipt can't be asked for either: the send may have landed, so the item
// keeps its note on disk, says so, and is not sent again; once the server
// answers, its receipt settles it as sent, and nothing went twice.
TEST_F(EvidenceReviewE2ETest, ASendWhoseAnswerWasLostIsSettledByItsReceipt) {
  ASSERT_TRUE(pair());
  scheduleMetricsInputRequest(server, "run-m", "ir-1");
  const std::string runs = std::string(ReferenceServer::kDesktopPath) + "/runs/run-m";
  const std::string gone = R"({"status": 503, "body": {"error": "invalid", "message": "gateway"}})";
  server.script("POST " + runs + "/workers/*/steps/*/commit",
                std::string("[") +
                    R"({"landed": true, "status": 503, "body": {"error": "invalid", "message": "gateway"}},)" + gone +
                    "," + gone + "]");
  // Every lookup of the commit's tries, and the review's own.
  server.script("GET " + runs + "/receipts/*", "[" + gone + "," + gone + "," + gone + "," + gone + "]");

  const auto file = temp.path() / EvidenceReviewStore::kFileName;
  auto store = std::make_shared<EvidenceReviewStore>(queue, file);
  openReview(store);
  ASSERT_TRUE(center->restored());
  handInUmsatz();
  ASSERT_TRUE(settle([&] { return state() == WaitingRunsState::loaded; }));
  const auto id = center->presented().get()->id;
  center->confirm(id, center->presented().get()->fields, center->targets().get().front());
  ASSERT_TRUE(settle([&] { return !center->submitting().get() && center->reviewNotice().get().has_value(); }));
  EXPECT_NE(center->reviewNotice().get()->find("This may have been sent to Weekly review on "), std::string::npos)
      << *center->reviewNotice().get();
  store->flush();
  const auto kept = [&] { return json::parse(readFile(file)).asObject().at("items").asArray(); };
  ASSERT_EQ(kept().size(), 1u);
  EXPECT_TRUE(decodeWaitingEvidence(json::Node(kept().front())).sending->receiptKey)
      << "the note names the receipt to ask for";

  center->confirm(id, center->presented().get()->fields, center->targets().get().front());
  queue.drain();
  EXPECT_FALSE(center->submitting().get()) << "not sent again while it may have landed";

  // The server answers: the receipt is there.
  center->serverIsBack();
  ASSERT_TRUE(settle([&] { return center->queue().get().empty(); }));
  EXPECT_EQ(center->status().get(), "Metrics saved to Weekly review.");
  const auto routes = server.desktopRoutes();
  EXPECT_EQ(
      std::count_if(routes.begin(), routes.end(), [](const std::string& route) { return route.ends_with("/commit"); }),
      3)
      << "the step's three tries, and no send after them";
  store->flush();
  EXPECT_TRUE(kept().empty());
}

// The claim of a send reached the server and its answer was lost: the
// metrics leave only with the commit, so nothing of them left, and the
// review says it wasn't sent. Sent again, they arrive once.
TEST_F(EvidenceReviewE2ETest, ASendWhoseClaimAnswerWasLostIsNotSentAndArrivesOnceWhenSentAgain) {
  ASSERT_TRUE(pair());
  scheduleMetricsInputRequest(server, "run-m", "ir-1");
  // The loop's first claim has been answered; its next comes after the test.
  ASSERT_TRUE(settle([&] { return controller->status().get() == RunnerStatus::idle; }));
  server.script("POST " + std::string(ReferenceServer::kDesktopPath) + "/runs/claim",
                R"([{"landed": true, "status": 503, "body": {"error": "unavailable", "message": "gateway"}}])");
  openReview();
  handInUmsatz();
  ASSERT_TRUE(settle([&] { return state() == WaitingRunsState::loaded; }));
  const auto id = center->presented().get()->id;
  center->confirm(id, center->presented().get()->fields, center->targets().get().front());
  ASSERT_TRUE(settle([&] { return !center->submitting().get() && center->reviewNotice().get().has_value(); }));
  EXPECT_TRUE(center->reviewNotice().get()->starts_with("Metrics weren't saved.")) << *center->reviewNotice().get();
  ASSERT_TRUE(center->presented().get().has_value()) << "offered again";
  EXPECT_EQ(center->sentLine(*center->presented().get()), std::string(review_texts::kNothingLeft));
  EXPECT_TRUE(server.desktopBodies("POST", "/commit").empty());

  center->confirm(id, center->presented().get()->fields, center->targets().get().front());
  ASSERT_TRUE(settle([&] { return center->queue().get().empty(); }));
  EXPECT_EQ(center->status().get(), "Metrics saved to Weekly review.");
  EXPECT_EQ(server.desktopBodies("POST", "/commit").size(), 1u);
  EXPECT_EQ(server.state().asObject().at("receipts").asArray().size(), 1u);
}

}  // namespace
}  // namespace bv::test
