// The runner controller with the runner's threads: a capture submitted while
// another step runs, and every operation of the controller at any moment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "runner/confirmed_fixture.h"
#include "runner/fakes/controller_fixture.h"
#include "runner/fakes/fake_power_platform.h"
#include "runner/fakes/fake_system_signal_source.h"
#include "runner/fakes/work_server.h"
#include "runner/keep_awake_controller.h"
#include "runner/keep_awake_setting.h"
#include "runner/power_wiring.h"

namespace bv::test {
namespace {

// This route is scripted for the capture grant request that precedes the capture's claim.
const std::string kGrantRoute = "POST captures";

TEST_F(ControllerFixture, ACaptureThatEndsWhileAnotherStepRunsLeavesThatStepShown) {
  savePairing();
  RunnerController& c = make();
  c.attach();
  // Leaving stopped shows that attach has started the loop.
  ASSERT_TRUE(settle([&] { return c.status().get() != RunnerStatus::stopped; }));

  // A step of the loop, still running when the capture's step ends.
  Gate finish;
  // The step blocks until the test opens finish or the runner asks it to stop.
  LambdaExecutor longStep([&](StepExecution&, std::stop_token stop) { finish.wait(stop); });
  // execute blocks for the step's whole run, so it runs on its own thread while the test goes on.
  std::thread loopStep([&] { c.runner().execute(claimOf(StepKind::chatTurn, "run-loop"), longStep); });
  // The loop's step must be the shown work before the capture begins.
  ASSERT_TRUE(settle([&] { return c.activeWork().get() && c.activeWork().get()->runId == "run-loop"; }));

  // The capture's metrics step shows while it runs: its commit waits for the test.
  Gate commitSeen;
  Gate commitAnswer;
  FakeAnswer committed = jsonAnswer(200, commitJSON(2));
  committed.before = [&](const HTTPRequest&, std::stop_token stop) {
    // commitSeen tells the test that the capture reached its commit; commitAnswer then holds that
    // commit until the test opens it.
    commitSeen.open();
    commitAnswer.wait(stop);
  };
  // The capture needs three answers in this order: the grant, a claim of a metrics step for
  // run_123, and that run's commit.
  transport->script(kGrantRoute, jsonAnswer(200, R"({"captureGrantId":"g1","captureProof":"p1",)"
                                                 R"("expiresAt":"2030-01-01T00:00:00Z"})"));
  transport->script(kClaimRoute, jsonAnswer(200, claimedJSON(claimOf(StepKind::weeklyReviewMetrics, "run_123"))));
  transport->script(commitRoute("run_123"), committed);
  // submit blocks until the capture ends, so it runs on another thread.
  std::thread submission([&] { c.submit(confirmedCapture(), {}); });
  ASSERT_TRUE(commitSeen.wait());
  // While its commit is held, the capture's step is the latest one, so it is the one shown.
  ASSERT_TRUE(settle([&] { return c.activeWork().get() && c.activeWork().get()->runId == "run_123"; }));
  EXPECT_EQ(c.activeWork().get()->stepKind, StepKind::weeklyReviewMetrics);

  commitAnswer.open();
  submission.join();
  // When the capture ends, the still running loop step is shown again. drainAWhile then checks
  // that nothing later clears it.
  ASSERT_TRUE(settle([&] { return c.activeWork().get() && c.activeWork().get()->runId == "run-loop"; }));
  drainAWhile();
  ASSERT_TRUE(c.activeWork().get().has_value());
  EXPECT_EQ(c.activeWork().get()->runId, "run-loop");

  finish.open();
  loopStep.join();
  // Only when the loop step ends does the shown work become empty.
  ASSERT_TRUE(settle([&] { return !c.activeWork().get().has_value(); }));
}

TEST_F(ControllerFixture, KeepAwakeFollowsTheControllerAndAPowerChangeReportsPresenceThroughIt) {
  storeKeepAwakeMode(defaults, KeepAwakeMode::always);
  FakePowerPlatform platform{queue};
  FakeSystemSignalSource signals{queue};
  KeepAwakeController keepAwake(queue, defaults, platform.platform());
  savePairing();
  RunnerController& c = make();
  // As in the app, the wiring is created before keep-awake starts.
  auto wiring = PowerWiring::create(queue, c, keepAwake, signals);
  keepAwake.start();
  scriptIdleServer();
  c.attach();
  ASSERT_TRUE(settle([&] { return c.status().get() == RunnerStatus::idle && keepAwake.runnerActive(); }));
  // An idle, paired runner counts as active, so the platform holds an assertion.
  EXPECT_FALSE(platform.held.empty());

  c.pause();
  ASSERT_TRUE(settle([&] { return !keepAwake.runnerActive(); }));
  EXPECT_TRUE(platform.held.empty());
  c.resume();
  ASSERT_TRUE(settle([&] { return keepAwake.runnerActive(); }));

  // One report, five seconds after the change. The loop's report and those of
  // the pause and the resume went first.
  ASSERT_TRUE(settle([&] { return transport->count(kPresenceRoute) == 3; }));
  // The three reports counted above: the loop's own, the pause's and the resume's.
  const std::size_t before = 3;
  // This answers the single debounced report that the power change should cause.
  transport->script(kPresenceRoute, jsonAnswer(200, presenceJSON()));
  platform.notifyChange();
  queue.drain();
  queue.advance(4.9);
  // Gives the runner's threads time, so that a report sent too early would show in the count.
  drainAWhile();
  EXPECT_EQ(transport->count(kPresenceRoute), before);
  // The clock is now 5.1 s past the change, which is due time for the report.
  queue.advance(0.2);
  ASSERT_TRUE(settle([&] { return transport->count(kPresenceRoute) == before + 1; }));

  c.signOut();
  // Signing out makes the runner inactive whatever its status was, and the assertion is released.
  ASSERT_TRUE(settle([&] { return !c.isPaired().get() && !keepAwake.runnerActive(); }));
  EXPECT_TRUE(platform.held.empty());
}

// The work server, and the session operations it does not answer.
class SessionWorkServer final : public HTTPTransport {
 public:
  // Answers pairing and revocation itself and passes every other route to the WorkServer. Repeated
  // sign-outs and pairings in the churn below then always succeed.
  HTTPResponse send(const HTTPRequest& request, std::stop_token stop) override {
    const std::string route = FakeTransport::routeOf(request);
    if (route == kPairRoute) {
      // Pairing answers 200 with the encoded device tokens as JSON.
      return HTTPResponse{200, {{"content-type", "application/json"}}, json::write(encode(deviceTokens()))};
    }
    // Revocation answers 204 with an empty body.
    if (route == kRevokeRoute) return HTTPResponse{204, {}, ""};
    return work.send(request, std::move(stop));
  }
  HTTPResponse stream(const HTTPRequest& request, const LineCallback& onLine, std::stop_token stop) override {
    return work.stream(request, onLine, std::move(stop));
  }
  // Public so the test can read claim and commit counts afterwards.
  WorkServer work;
};

TEST_F(ControllerFixture, EveryOperationAtAnyMomentLeavesTheControllerFollowingTheRunner) {
  auto server = std::make_shared<SessionWorkServer>();
  transport = nullptr;
  savePairing();
  optIntoRelay(true);
  RunnerController::Parts p = parts();
  p.transport = server;
  // The tool server is down: the relay backs off throughout.
  p.mcpTransport = std::make_shared<FakeTransport>();
  p.runnerConfig.sleep = std::make_shared<ScaledSleeper>();
  p.relaySleeper = std::make_shared<ScaledSleeper>();
  controller = RunnerController::create(kOrigin, keys, std::move(p));
  RunnerController& c = *controller;
  c.attach();

  // A fixed seed makes the sequence of operations and pauses the same on every run.
  std::mt19937 random(20240501);
  std::atomic<bool> pairing{false};
  std::vector<std::thread> pairings;
  for (int i = 0; i < 300; ++i) {
    // Seven choices: cases 0 to 5, with attach as the default for 6.
    switch (random() % 7) {
      case 0: c.pause(); break;
      case 1: c.resume(); break;
      case 2: c.cancelActiveWork(); break;
      case 3: c.reportPresenceNow(); break;
      case 4: c.signOut(); break;
      case 5:
        // exchange lets a new pairing thread start only after the last one has finished
        // completePairing and reset the flag. That thread is joined first, so at most one pairing
        // runs at once.
        if (!pairing.exchange(true)) {
          if (!pairings.empty()) pairings.back().join();
          pairings.emplace_back([&] {
            c.completePairing("code", "state", "verifier", {});
            pairing = false;
          });
        }
        break;
      default: c.attach(); break;
    }
    // Draining each round applies the controller's main-queue updates in the middle of the churn.
    queue.drain();
    // A random pause of up to 399 µs varies how the operations interleave with the runner's
    // threads.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 400));
  }
  for (std::thread& t : pairings) {
    if (t.joinable()) t.join();
  }

  // Signed out, then paired and running once more, the controller shows what
  // the runner does. Unpaired may hold before this sign-out has ended: a
  // pairing made meanwhile would be undone by its end.
  c.signOut();
  // The sign-out must have ended, not just begun, before pairing again.
  ASSERT_TRUE(
      settle([&] { return !c.isPaired().get() && c.signOutState().get().kind == SignOutState::Kind::signedOut; }));
  drainAWhile();
  c.completePairing("code", "state", "verifier", {});
  c.resume();
  // The controller's status must equal the runner's own, and must be neither paused nor stopped,
  // so the loop is running again.
  ASSERT_TRUE(settle([&] {
    return c.isPaired().get() && c.status().get() == c.runner().status() && c.status().get() != RunnerStatus::paused &&
           c.status().get() != RunnerStatus::stopped;
  }));
  EXPECT_EQ(c.pairedWorkspaceSlug().get(), "acme");
  EXPECT_TRUE(c.executorRelay().isStarted());
  EXPECT_EQ(c.signOutState().get(), SignOutState{});
  // The new session reaches the server with at least one claim.
  EXPECT_TRUE(settle([&] { return server->work.claims() > 0; }));
  // Across all the churn, the server never saw two claims in flight at once.
  EXPECT_LE(server->work.mostClaimsAtOnce(), 1);
  // Each commit key was committed exactly once.
  for (const auto& [key, count] : server->work.commitsByKey()) EXPECT_EQ(count, 1) << key;
}

}  // namespace
}  // namespace bv::test
