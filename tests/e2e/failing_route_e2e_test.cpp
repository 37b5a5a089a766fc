// One route of the reference server answering 503 while the others answer:
// the tray's requests for input, the review's weekly reviews and the claim
// loop, over the app's transport that notes every answer, each keep their
// own backoff. Answers on the healthy routes, also right after a request
// nothing answered (a return), do not make the failing route ask again.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "api/client/server_answers.h"
#include "app/model/attention/attention_model.h"
#include "app/model/shell/controller_adapters.h"
#include "core/json/value.h"
#include "core/settings/defaults.h"
#include "e2e/scripted_inputs.h"
#include "e2e/scripted_pairing.h"
#include "e2e/settled_with_server.h"
#include "evidence/local_evidence_center.h"
#include "evidence/runner_evidence_runner.h"
#include "platform/linux/curl/curl_http_transport.h"
#include "runner/fakes/flaky_key_store.h"
#include "runner/runner_controller.h"
#include "support/fake_clock.h"
#include "support/fake_sleeper.h"
#include "support/fixed_jitter_source.h"
#include "support/loopback_port_hold.h"
#include "support/manual_background_work.h"
#include "support/manual_main_queue.h"
#include "support/reference_server.h"
#include "support/temp_dir.h"

namespace bv::test {
namespace {

const std::string kDesktop(ReferenceServer::kDesktopPath);

// The tray's fetches, counted apart from the review's on the same route.
class CountingFetcher final : public InputRequestFetching {
 public:
  explicit CountingFetcher(std::shared_ptr<ControllerAttentionRunner> inner) : inner_(std::move(inner)) {}
  InputRequestList inputRequests(std::stop_token stop) override {
    ++fetches;
    return inner_->inputRequests(stop);
  }
  int fetches = 0;

 private:
  std::shared_ptr<ControllerAttentionRunner> inner_;
};

class FailingRouteE2ETest : public ::testing::Test {
 protected:
  FailingRouteE2ETest() {
    background.immediate = true;
    sleeper->hold();
  }
  ~FailingRouteE2ETest() override {
    center.reset();
    tray.reset();
    controller.reset();
  }

  // A 503 of the server's own for the next `n` requests of `route`.
  void fail(const std::string& route, int n) {
    std::string answers = "[";
    for (int i = 0; i < n; ++i) {
      answers += std::string(i ? "," : "") +
                 R"({"status": 503, "body": {"error": "unavailable", "message": "down for maintenance"}})";
    }
    server.script(route, answers + "]");
  }

  bool settle(const std::function<bool()>& done) { return settledWithServer(queue, server, done); }

  // The runner claims through the noting transport and waits on the held
  // sleeper; the review and the tray follow the server as the app wires them.
  void start() {
    controller = RunnerController::create(
        server.origin(), std::make_shared<FlakyKeyStore>(),
        RunnerController::Parts{
            .queue = queue,
            .defaults = defaults,
            .transport = transport,
            .runnerConfig = RunnerConfig{.sleep = sleeper, .random = std::make_shared<FixedJitterSource>(0.5)},
            .serverAnswers = answers});
    controller->attach();
    const ScriptedPairing pairing = schedulePairing(server, controller->deviceKeyThumbprint());
    controller->completePairing(pairing.code, pairing.state, pairing.verifier, {});
    ASSERT_TRUE(settle([&] { return controller->isPaired().get(); }));
    // The loop's first claim has been answered; it sits in its wait.
    ASSERT_TRUE(sleeper->waitForHeld(1));

    auto adapter = std::make_shared<ControllerAttentionRunner>(controller);
    fetcher = std::make_shared<CountingFetcher>(adapter);
    tray = AttentionModel::create(queue, clock, background, adapter, fetcher);
    tray->followServer(*answers);

    center = LocalEvidenceCenter::create(queue, defaults, nullptr, metric_number::DecimalMark::comma);
    center->followServer(*answers);
    center->setRunner(std::make_shared<RunnerEvidenceRunner>(controller));
    center->setWaitingRunsAvailable(true);
    // With a file to review, a review that could not load asks again.
    center->enqueue(LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "umsatz.csv",
                                            {{"Umsatz", "4,7", "usd", "2026-12-17T04:25:08Z"}}));
    tray->startBackgroundRefresh();
  }

  // One second of the app's time: its timers run, and what they asked of
  // the server has been answered before the next.
  void second() {
    queue.advance(1);
    ASSERT_TRUE(settle([&] { return center->waitingRunsState().get() != WaitingRunsState::loading; }));
  }

  // A request nothing answers, as on a network that drops one now and then:
  // the next answer of the server is its return.
  void dropOne() {
    try {
      transport->send(HTTPRequest{"GET", "http://127.0.0.1:" + std::to_string(closed.port()) + "/", {}, {}}, {});
      ADD_FAILURE() << "the held port answered";
    } catch (const std::exception&) {
    }
  }

  std::size_t reviewAsks() {
    return server.desktopRouteCount("GET input-requests") - static_cast<std::size_t>(fetcher->fetches);
  }
  std::size_t claims() { return server.desktopRouteCount("POST runs/claim"); }

  ReferenceServer server;
  ManualMainQueue queue;
  FakeClock clock;
  ManualBackgroundWork background;
  TempDir temp;
  Defaults defaults{temp.path() / "defaults.json"};
  LoopbackPortHold closed;
  std::shared_ptr<ServerAnswers> answers = std::make_shared<ServerAnswers>(queue);
  std::shared_ptr<HTTPTransport> transport =
      std::make_shared<AnswerNotingTransport>(std::make_shared<CurlHTTPTransport>(), answers);
  std::shared_ptr<FakeSleeper> sleeper = std::make_shared<FakeSleeper>();
  std::shared_ptr<RunnerController> controller;
  std::shared_ptr<CountingFetcher> fetcher;
  std::shared_ptr<AttentionModel> tray;
  std::shared_ptr<LocalEvidenceCenter> center;
};

// Claims answered every second (the server's hint), the requests for input
// refused: in five minutes the tray asks at 0, 67.5 and 168.75 s (45 s
// growing by half), the review at 0, 5, 15, 35, 75 and 155 s.
TEST_F(FailingRouteE2ETest, TheTrayAndTheReviewKeepTheirBackoffWhileClaimsAreAnswered) {
  server.control("config", json::Object{{"idleRetryAfterSeconds", 1}});
  fail("GET " + kDesktop + "/input-requests", 40);
  start();
  for (int s = 0; s < 300; ++s) {
    if (s % 10 == 0) dropOne();
    // The loop claims once more, is told to come back in a second, and waits.
    const std::size_t waits = sleeper->count();
    sleeper->releaseOne();
    ASSERT_TRUE(sleeper->waitForSleeps(waits + 1));
    second();
  }
  EXPECT_GE(claims(), 300u);
  EXPECT_EQ(center->waitingRunsState().get(), WaitingRunsState::failed);
  EXPECT_GE(fetcher->fetches, 3);
  EXPECT_LE(fetcher->fetches, 4);
  EXPECT_GE(reviewAsks(), 6u);
  EXPECT_LE(reviewAsks(), 7u);
}

// Claims refused, the requests for input answered every second: the loop
// claims after 2, 4, 8, 16, 32, 64 and 90 s, each wait sat out whole.
TEST_F(FailingRouteE2ETest, TheClaimLoopKeepsItsBackoffWhileOtherRoutesAreAnswered) {
  start();
  fail("POST " + kDesktop + "/runs/claim", 40);
  auto client = std::make_shared<ControllerAttentionRunner>(controller);
  int elapsed = 0;
  while (elapsed < 300) {
    // The loop claims, is refused, and backs off.
    const std::size_t waits = sleeper->count();
    sleeper->releaseOne();
    ASSERT_TRUE(sleeper->waitForSleeps(waits + 1));
    const std::size_t claimed = claims();
    const double backoff = sleeper->durations().back();
    for (int s = 0; s < backoff; ++s, ++elapsed) {
      if (s % 10 == 0) dropOne();
      client->inputRequests({});
      second();
    }
    EXPECT_EQ(sleeper->stopsAsked(), 0u) << "a wait was cut short after " << elapsed << " s";
    EXPECT_EQ(claims(), claimed);
  }
  // The first claim, before the refusals, and eight refused ones.
  EXPECT_EQ(claims(), 9u);
  EXPECT_EQ(center->waitingRunsState().get(), WaitingRunsState::loaded);
}

}  // namespace
}  // namespace bv::test
