#include "runner/runner_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/client/api_error.h"
#include "api/identity/key_store_error.h"
#include "api/identity/pending_key_store.h"
#include "core/concurrency/cancelled.h"
#include "runner/device_name.h"
#include "runner/fakes/controller_fixture.h"
#include "runner/runner_push_token_uploader.h"
#include "runner/runner_status_text.h"

namespace bv::test {
namespace {

using ::testing::ElementsAre;

TEST(RunnerStatusTextTest, NotPairedWinsOverEveryStatusButAnEndedSessionAndEachStatusHasItsLine) {
  const std::pair<RunnerStatus, const char*> lines[] = {
      {RunnerStatus::stopped, "Connecting to Brivanta"},
      {RunnerStatus::notPaired, "Pairing expired"},
      {RunnerStatus::idle, "Ready"},
      {RunnerStatus::incompatible, "App update required"},
      {RunnerStatus::working, "Running on your computer"},
      {RunnerStatus::paused, "Paused on this computer"},
      {RunnerStatus::pausedRemote, "Paused from Brivanta"},
      {RunnerStatus::unreachable, "Waiting for Brivanta at brivanta.example:8443"},
  };
  for (const auto& [status, line] : lines) {
    EXPECT_EQ(runnerStatusText(true, status, "brivanta.example:8443"), line);
    // Unpaired because the server ended the session: it says so.
    EXPECT_EQ(runnerStatusText(false, status, "brivanta.example:8443"),
              status == RunnerStatus::notPaired ? "Pairing expired" : "Not paired");
  }
  EXPECT_EQ(runnerStatusText(true, RunnerStatus::unreachable, ""), "Waiting for Brivanta") << "no host to name";
}

TEST(PairingDeviceNameTest, TheHostNameOrLinuxComputerCutToEightyCharacters) {
  std::string accented;
  for (int i = 0; i < 100; ++i) accented += "e\xCC\x81";
  std::string eighty;
  for (int i = 0; i < 80; ++i) eighty += "e\xCC\x81";
  EXPECT_EQ(pairingDeviceName(std::nullopt), "Linux computer");
  EXPECT_EQ(pairingDeviceName(std::string()), "Linux computer");
  EXPECT_EQ(pairingDeviceName(std::string("Ada’s laptop")), "Ada’s laptop");
  EXPECT_EQ(pairingDeviceName(accented), eighty);
}

TEST(DesktopAPIBaseURLTest, TheAPIPathGoesUnderTheOrigin) {
  EXPECT_EQ(desktopAPIBaseURL("http://127.0.0.1:3000"), std::string(kBaseURL));
  EXPECT_EQ(desktopAPIBaseURL("http://127.0.0.1:3000/"), std::string(kBaseURL));
}

class RunnerControllerTest : public ControllerFixture {
 protected:
  // A controller over `pending`, a keyring that has not answered yet; the
  // session is read as it attaches.
  RunnerController& makeBeforeTheKeyringAnswers(const std::shared_ptr<PendingKeyStore>& pending) {
    pending->notAnsweringYet();
    auto deferred = parts();
    deferred.restoreSessionOnAttach = true;
    controller = RunnerController::create(kOrigin, pending, std::move(deferred));
    return *controller;
  }
};

TEST_F(RunnerControllerTest, ASavedSessionIsPairedBeforeAttachAndConnectsUntilTheFirstStatus) {
  savePairing("acme");
  RunnerController& c = make();
  EXPECT_TRUE(c.isPaired().get());
  EXPECT_EQ(c.pairedWorkspaceSlug().get(), "acme");
  EXPECT_EQ(c.status().get(), RunnerStatus::stopped);
  EXPECT_EQ(c.statusText(), "Connecting to Brivanta");
  EXPECT_TRUE(c.controlling()->isPaired());
  EXPECT_TRUE(transport->requests().empty());

  keys->deleteDeviceTokens();
  controller.reset();
  RunnerController& fresh = make();
  EXPECT_FALSE(fresh.isPaired().get());
  EXPECT_EQ(fresh.pairedWorkspaceSlug().get(), std::nullopt);
  EXPECT_EQ(fresh.statusText(), "Not paired");
}

// Notes the threads that called it; the secrets are the fixture's.
class ThreadNotingKeyStore final : public KeyStoring {
 public:
  explicit ThreadNotingKeyStore(std::shared_ptr<KeyStoring> inner) : inner_(std::move(inner)) {}

  std::optional<std::string> loadDeviceKey() override { return noted().loadDeviceKey(); }
  void saveDeviceKey(std::string_view bytes) override { noted().saveDeviceKey(bytes); }
  void deleteDeviceKey() override { noted().deleteDeviceKey(); }
  std::optional<DeviceTokens> loadDeviceTokens() override { return noted().loadDeviceTokens(); }
  void saveDeviceTokens(const DeviceTokens& tokens) override { noted().saveDeviceTokens(tokens); }
  void deleteDeviceTokens() override { noted().deleteDeviceTokens(); }

  bool calledFrom(std::thread::id thread) {
    std::lock_guard lock(mutex_);
    return std::find(threads_.begin(), threads_.end(), thread) != threads_.end();
  }
  bool called() {
    std::lock_guard lock(mutex_);
    return !threads_.empty();
  }

 private:
  KeyStoring& noted() {
    std::lock_guard lock(mutex_);
    threads_.push_back(std::this_thread::get_id());
    return *inner_;
  }

  std::shared_ptr<KeyStoring> inner_;
  std::mutex mutex_;
  std::vector<std::thread::id> threads_;
};

// The key store may wait on a keyring or its prompt: a session left for
// attach is read on a worker, so neither making nor attaching the controller
// waits for the store to be chosen, and the runner starts once the session
// arrives.
TEST_F(RunnerControllerTest, ASessionLeftForAttachIsReadOffTheMainThreadAndStartsTheRunnerOnceItArrives) {
  for (const bool saved : {true, false}) {
    SCOPED_TRACE(saved ? "saved session" : "none saved");
    if (saved) savePairing("acme");
    const auto claims = transport->count(kClaimRoute);
    auto chosen = std::make_shared<ThreadNotingKeyStore>(keys);
    auto pending = std::make_shared<PendingKeyStore>();
    auto deferred = parts();
    deferred.restoreSessionOnAttach = true;
    controller = RunnerController::create(kOrigin, pending, std::move(deferred));
    RunnerController& c = *controller;
    EXPECT_FALSE(c.sessionRestored().get());
    EXPECT_FALSE(c.isPaired().get());
    scriptIdleServer();
    c.attach();
    queue.drain();
    EXPECT_FALSE(c.sessionRestored().get());

    pending->supply(chosen);
    ASSERT_TRUE(settle([&] { return c.sessionRestored().get(); }));
    EXPECT_TRUE(chosen->called());
    EXPECT_FALSE(chosen->calledFrom(std::this_thread::get_id()));
    EXPECT_EQ(c.isPaired().get(), saved);
    EXPECT_EQ(c.pairedWorkspaceSlug().get(), saved ? std::optional<std::string>("acme") : std::nullopt);
    if (saved) {
      ASSERT_TRUE(settle([&] { return c.status().get() == RunnerStatus::idle; }));
    } else {
      drainAWhile();
      EXPECT_EQ(c.status().get(), RunnerStatus::stopped);
      EXPECT_EQ(transport->count(kClaimRoute), claims);
    }
    controller.reset();
    keys->deleteAll();
  }
}

// The app reads the saved session at launch (its window needs to know
// whether it is paired) and starts claiming at the window's first frame:
// nothing is claimed before, whether the session was read at once or on a
// worker, and the loop starts then when paired; unpaired, a pairing starts it.
TEST_F(RunnerControllerTest, ReadingTheSessionClaimsNothingUntilClaimingStarts) {
  struct Case {
    const char* name;
    bool onAttach;
    bool saved;
  };
  for (const Case& with : {Case{"read at construction", false, true}, Case{"read on a worker", true, true},
                           Case{"none saved, paired later", true, false}}) {
    SCOPED_TRACE(with.name);
    const auto claims = transport->count(kClaimRoute);
    if (with.saved) savePairing("acme");
    auto deferred = parts();
    deferred.restoreSessionOnAttach = with.onAttach;
    controller = RunnerController::create(kOrigin, keys, std::move(deferred));
    RunnerController& c = *controller;
    scriptIdleServer();
    c.readSession();
    ASSERT_TRUE(settle([&] { return c.sessionRestored().get(); }));
    EXPECT_EQ(c.isPaired().get(), with.saved);
    drainAWhile();
    EXPECT_EQ(transport->count(kClaimRoute), claims);
    EXPECT_EQ(c.status().get(), RunnerStatus::stopped);

    c.startClaiming();
    c.startClaiming();
    if (!with.saved) {
      drainAWhile();
      EXPECT_EQ(transport->count(kClaimRoute), claims);
      scriptPairing();
      c.completePairing("code", "state", "verifier", "Laptop", {});
    }
    ASSERT_TRUE(settle([&] { return c.status().get() == RunnerStatus::idle; }));
    EXPECT_GT(transport->count(kClaimRoute), claims);
    controller.reset();
    keys->deleteAll();
  }
}

// A keyring prompt left open must not hold a quit: the stop ends the wait
// for the store, the session stays unrestored and the controller goes at once
// (its destructor waits for the job that was reading the session).
TEST_F(RunnerControllerTest, AQuitWhileTheKeyStoreIsStillChosenEndsTheWaitingRead) {
  std::stop_source quitting;
  auto pending = std::make_shared<PendingKeyStore>(quitting.get_token());
  auto deferred = parts();
  deferred.restoreSessionOnAttach = true;
  controller = RunnerController::create(kOrigin, pending, std::move(deferred));
  controller->attach();
  drainAWhile();
  EXPECT_FALSE(controller->sessionRestored().get());

  quitting.request_stop();
  controller.reset();
  EXPECT_THROW(pending->loadDeviceTokens(), Cancelled) << "a later call finds no store either";
}

// A keyring that has not answered (a busy login) is not an empty one: the
// controller waits for it, says so, pairs nothing over the session it may
// hold, and runs that session once the keyring answers, 10 s later.
TEST_F(RunnerControllerTest, AKeyringThatAnswersLateIsAwaitedNeverTakenForNoSession) {
  auto pending = std::make_shared<PendingKeyStore>();
  RunnerController& c = makeBeforeTheKeyringAnswers(pending);
  scriptIdleServer();
  scriptPairing();
  c.attach();
  ASSERT_TRUE(settle([&] { return c.sessionRestored().get(); }));
  EXPECT_EQ(c.keyringState().get(), KeyringState::waiting);
  EXPECT_FALSE(c.isPaired().get());
  EXPECT_EQ(c.statusText(), "Waiting for your keyring");
  EXPECT_THROW(c.completePairing("code", "state", "verifier", std::stop_token{}), KeyStoreError);

  for (int second = 0; second < 10; ++second) {
    queue.advance(1);
    drainAWhile();
  }
  EXPECT_EQ(c.keyringState().get(), KeyringState::waiting);
  EXPECT_EQ(transport->count(kPairRoute), 0u);
  EXPECT_EQ(transport->count(kClaimRoute), 0u);
  // The last ask has come back unanswered and set the next: an ask still
  // under way would set it after the clock moved past it.
  ASSERT_TRUE(settle([&] { return queue.pending() > 0; }));

  savePairing("acme");
  pending->supply(keys);
  queue.advance(RunnerController::kKeyringAskAgainSeconds);
  ASSERT_TRUE(settle([&] { return c.isPaired().get(); }));
  EXPECT_EQ(c.keyringState().get(), KeyringState::available);
  EXPECT_EQ(c.pairedWorkspaceSlug().get(), "acme");
  ASSERT_TRUE(settle([&] { return c.status().get() == RunnerStatus::idle; }));
}

// A sign-out asked while the keyring has not answered is neither blocked
// as by a locked keyring nor done: it goes on once the keyring answers.
TEST_F(RunnerControllerTest, ASignOutWaitsForAKeyringThatHasNotAnswered) {
  auto pending = std::make_shared<PendingKeyStore>();
  RunnerController& c = makeBeforeTheKeyringAnswers(pending);
  c.attach();
  ASSERT_TRUE(settle([&] { return c.keyringState().get() == KeyringState::waiting; }));
  c.signOut();
  drainAWhile();
  EXPECT_EQ(c.signOutState().get().kind, SignOutState::Kind::signingOut);
  EXPECT_EQ(c.keyringState().get(), KeyringState::waiting);

  savePairing("acme");
  transport->script(kRevokeRoute, jsonAnswer(204, ""));
  pending->supply(keys);
  queue.advance(RunnerController::kKeyringAskAgainSeconds);
  ASSERT_TRUE(settle([&] { return c.signOutState().get().kind == SignOutState::Kind::signedOut; }));
  EXPECT_EQ(transport->count(kRevokeRoute), 1u);
  EXPECT_FALSE(keys->loadDeviceTokens().has_value());
}

// A keyring that stays locked may hold the session: the controller is not
// paired, does not claim, and says the keyring is locked until asked to
// unlock it; then the saved session runs as at a start.
TEST_F(RunnerControllerTest, ASessionBehindALockedKeyringWaitsUntilTheKeyringIsUnlocked) {
  savePairing("acme");
  keys->locked = true;
  auto deferred = parts();
  deferred.restoreSessionOnAttach = true;
  controller = RunnerController::create(kOrigin, keys, std::move(deferred));
  RunnerController& c = *controller;
  scriptIdleServer();
  c.attach();
  ASSERT_TRUE(settle([&] { return c.sessionRestored().get(); }));
  EXPECT_EQ(c.keyringState().get(), KeyringState::locked);
  EXPECT_FALSE(c.isPaired().get());
  EXPECT_EQ(c.statusText(), "Keyring locked");

  // Dismissed again: still locked, and asked once per request.
  std::vector<KeyringState> seen;
  const Subscription following = c.keyringState().subscribe([&](KeyringState state) { seen.push_back(state); });
  c.unlockKeyring();
  c.unlockKeyring();
  ASSERT_TRUE(settle([&] { return seen.size() == 3; }));
  EXPECT_THAT(seen, ElementsAre(KeyringState::locked, KeyringState::unlocking, KeyringState::locked));
  EXPECT_EQ(keys->tokenLoads.load(), 2);
  drainAWhile();
  EXPECT_EQ(transport->count(kClaimRoute), 0u);
  EXPECT_EQ(transport->count(kPairRoute), 0u);

  keys->locked = false;
  c.unlockKeyring();
  ASSERT_TRUE(settle([&] { return c.isPaired().get(); }));
  EXPECT_EQ(c.keyringState().get(), KeyringState::available);
  EXPECT_EQ(c.pairedWorkspaceSlug().get(), "acme");
  EXPECT_EQ(c.client().deviceId(), "dev-1");
  ASSERT_TRUE(settle([&] { return c.status().get() == RunnerStatus::idle; }));
  EXPECT_EQ(c.statusText(), "Ready");
  // Nothing more to unlock.
  c.unlockKeyring();
  drainAWhile();
  EXPECT_EQ(keys->tokenLoads.load(), 3);
}

TEST_F(RunnerControllerTest, TheStatusFollowsTheRunnerAndASessionTheServerEndsUnpairsWithoutSigningOut) {
  savePairing();
  RunnerController& c = make();
  transport->script(kPresenceRoute, jsonAnswer(200, presenceJSON()));
  transport->script(kClaimRoute, jsonAnswer(401, errorJSON("unauthorized")));
  transport->script("POST session/refresh", jsonAnswer(401, errorJSON("unauthorized")));
  c.attach();
  ASSERT_TRUE(settle([&] { return c.status().get() == RunnerStatus::unreachable; }));
  EXPECT_EQ(c.statusText(), "Waiting for Brivanta at 127.0.0.1:3000");
  EXPECT_TRUE(c.isPaired().get());

  // The next pass finds no session.
  sleeper->releaseOne();
  ASSERT_TRUE(settle([&] { return !c.isPaired().get(); }));
  EXPECT_EQ(c.status().get(), RunnerStatus::notPaired);
  EXPECT_EQ(c.pairedWorkspaceSlug().get(), std::nullopt);
  EXPECT_EQ(c.statusText(), "Pairing expired") << "why it is no longer paired";
  EXPECT_EQ(transport->count(kRevokeRoute), 0u);
  EXPECT_TRUE(keys->loadDeviceKey().has_value());
}

TEST_F(RunnerControllerTest, PauseAndResumeFollowTheRunnerAndLeaveTheRelayAlone) {
  savePairing();
  optIntoRelay(true);
  RunnerController& c = make();
  scriptIdleServer();
  c.attach();
  ASSERT_TRUE(settle([&] { return c.status().get() == RunnerStatus::idle; }));
  EXPECT_EQ(c.statusText(), "Ready");
  ASSERT_TRUE(c.executorRelay().isStarted());

  // As the app model and the application drive it.
  c.controlling()->pause();
  ASSERT_TRUE(settle([&] { return c.status().get() == RunnerStatus::paused; }));
  EXPECT_EQ(c.statusText(), "Paused on this computer");
  EXPECT_TRUE(c.executorRelay().isStarted());

  c.controlling()->resume();
  ASSERT_TRUE(settle([&] { return c.status().get() == RunnerStatus::idle; }));
  EXPECT_TRUE(c.executorRelay().isStarted());
  EXPECT_TRUE(c.isPaired().get());
}

TEST_F(RunnerControllerTest, AFailedPairingChangesNothing) {
  optIntoRelay(true);
  RunnerController& c = make();
  c.attach();
  transport->script(kPairRoute, jsonAnswer(422, errorJSON("invalid")));
  try {
    c.completePairing("code-1", "state-1", "verifier-1", {});
    ADD_FAILURE() << "a refused code paired";
  } catch (const APIError& e) {
    EXPECT_EQ(e.kind(), APIError::Case::invalid);
  }
  drainAWhile();
  EXPECT_FALSE(c.isPaired().get());
  EXPECT_EQ(c.pairedWorkspaceSlug().get(), std::nullopt);
  EXPECT_EQ(c.runner().status(), RunnerStatus::stopped);
  EXPECT_FALSE(c.executorRelay().isStarted());
  EXPECT_THAT(transport->routes(), ElementsAre(kPairRoute));
}

// The relay's opt-in: absent, off, on.
class RelayOptInTest : public ControllerFixture, public ::testing::WithParamInterface<std::optional<bool>> {
 protected:
  bool on() const { return GetParam().value_or(false); }
};

TEST_P(RelayOptInTest, AnUnpairedMacStartsNothingUntilAPairingStartsTheRunnerAndTheRelayWhenOptedIn) {
  optIntoRelay(GetParam());
  RunnerController& c = make();
  c.attach();
  drainAWhile();
  EXPECT_EQ(c.runner().status(), RunnerStatus::stopped);
  EXPECT_FALSE(c.executorRelay().isStarted());
  EXPECT_TRUE(transport->requests().empty());

  scriptPairing("beta");
  c.completePairing("code-1", "state-1", "verifier-1", {});
  ASSERT_TRUE(settle([&] { return c.isPaired().get(); }));
  EXPECT_EQ(c.pairedWorkspaceSlug().get(), "beta");
  // The runner's first pass fails against the scripted server.
  ASSERT_TRUE(settle([&] { return c.status().get() == RunnerStatus::unreachable; }));
  EXPECT_EQ(c.executorRelay().isStarted(), on());
  const json::Object exchange = bodyOf(transport->requests()[0]).asObject();
  EXPECT_EQ(exchange.at("code").asString(), "code-1");
  EXPECT_EQ(exchange.at("deviceName").asString(), "Test Mac");
}

TEST_P(RelayOptInTest, APairedMacStartsTheRunnerAtAttachAndTheRelayWhenOptedIn) {
  optIntoRelay(GetParam());
  savePairing();
  RunnerController& c = make();
  c.attach();
  ASSERT_TRUE(settle([&] { return c.status().get() != RunnerStatus::stopped; }));
  EXPECT_EQ(c.executorRelay().isStarted(), on());
  drainAWhile();
  if (!on()) {
    EXPECT_EQ(transport->count(kMCPRoute), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(OptIn, RelayOptInTest, ::testing::Values(std::nullopt, false, true),
                         [](const auto& info) { return info.param ? (*info.param ? "On" : "Off") : "Absent"; });

TEST_F(RunnerControllerTest, PairingAgainAfterTheSessionExpiredStaysPairedAndRestartsTheRelay) {
  savePairing();
  optIntoRelay(true);
  RunnerController& c = make();
  // The relay registers, then the server no longer knows it: its loop ends.
  scriptMCPSession(*transport);
  transport->script(kRelayPostRoute, jsonAnswer(200, registeredJSON()));
  transport->script(kRelayPollRoute, jsonAnswer(404, errorJSON("not_found")));
  // Then the runner's session is refused.
  Gate relayEnded;
  transport->script(kPresenceRoute, jsonAnswer(200, presenceJSON()));
  FakeAnswer refused = jsonAnswer(401, errorJSON("unauthorized"));
  refused.before = [&](const HTTPRequest&, std::stop_token stop) { relayEnded.wait(stop); };
  transport->script(kClaimRoute, refused);
  transport->script("POST session/refresh", jsonAnswer(401, errorJSON("unauthorized")));
  c.attach();
  ASSERT_TRUE(settle([&] { return transport->count(kRelayPollRoute) == 1; }));
  relayEnded.open();
  ASSERT_TRUE(settle([&] { return c.status().get() == RunnerStatus::unreachable; }));
  sleeper->releaseOne();
  ASSERT_TRUE(settle([&] { return !c.isPaired().get(); }));
  ASSERT_EQ(c.runner().status(), RunnerStatus::notPaired);

  // The pairing makes a new device.
  const std::string newPresenceRoute = "POST devices/dev-2/presence";
  transport->script(kPairRoute, jsonAnswer(200, json::write(encode(deviceTokens("dev-2", "acme")))));
  transport->script(newPresenceRoute, jsonAnswer(200, presenceJSON()));
  transport->script(kClaimRoute, jsonAnswer(200, idleJSON(30)));
  transport->script(kRelayPostRoute, jsonAnswer(200, registeredJSON()));
  transport->script(kRelayPollRoute, jsonAnswer(200, pollJSON({})));
  c.completePairing("code-2", "", "verifier-2", {});
  // The runner still rests from before the pairing; it does not unpair it.
  drainAWhile();
  EXPECT_TRUE(c.isPaired().get());
  sleeper->releaseOne();
  ASSERT_TRUE(settle([&] { return c.status().get() == RunnerStatus::idle; }));
  EXPECT_TRUE(c.isPaired().get());
  EXPECT_EQ(c.statusText(), "Ready");
  // The new device hears that this computer is available, without a restart.
  ASSERT_TRUE(settle([&] { return transport->count(newPresenceRoute) >= 1; }));
  for (const HTTPRequest& r : transport->requests()) {
    if (FakeTransport::routeOf(r) == newPresenceRoute) {
      EXPECT_EQ(bodyOf(r).asObject().at("availability").asString(), "available");
    }
  }
  // A fresh relay loop registered and polls.
  ASSERT_TRUE(settle([&] { return transport->count(kRelayPollRoute) == 2; }));
  std::size_t registrations = 0;
  for (const HTTPRequest& r : transport->requests()) {
    if (FakeTransport::routeOf(r) == kRelayPostRoute) ++registrations;
  }
  EXPECT_EQ(registrations, 2u);
}

TEST_F(RunnerControllerTest, TheActiveWorkFollowsTheRunnerAndCancellingReachesTheStep) {
  savePairing();
  RunnerController& c = make();
  c.attach();
  ASSERT_TRUE(settle([&] { return c.status().get() != RunnerStatus::stopped; }));

  Gate labelled;
  std::atomic<bool> cancelled{false};
  LambdaExecutor step([&](StepExecution& execution, std::stop_token stop) {
    execution.reportProgress("Streaming reply…");
    execution.withCancellableWork(
        [&](std::stop_token work) {
          // Cancellable from here on.
          labelled.open();
          std::mutex m;
          std::condition_variable_any cv;
          std::unique_lock lock(m);
          cv.wait(lock, work, [] { return false; });
          cancelled = true;
        },
        stop);
  });
  std::thread running([&] {
    try {
      c.runner().execute(claimOf(StepKind::chatTurn, "run-3"), step);
    } catch (...) {
    }
  });
  ASSERT_TRUE(labelled.wait());
  ASSERT_TRUE(settle([&] {
    const auto work = c.activeWork().get();
    return work && work->statusLabel == "Streaming reply…";
  }));
  EXPECT_EQ(c.activeWork().get()->runId, "run-3");
  EXPECT_EQ(c.activeWork().get()->stepKind, StepKind::chatTurn);
  EXPECT_EQ(c.status().get(), RunnerStatus::working);
  EXPECT_EQ(c.statusText(), "Running on your computer");

  c.cancelActiveWork();
  ASSERT_TRUE(settle([&] { return !c.activeWork().get().has_value(); }));
  running.join();
  EXPECT_TRUE(cancelled);
}

TEST_F(RunnerControllerTest, AReportedPresenceCarriesAFreshPowerSample) {
  savePairing();
  RunnerController& c = make();
  transport->script(kPresenceRoute, jsonAnswer(200, presenceJSON(true)));
  RunnerPowerLink& link = c;
  link.reportPresenceNow();
  ASSERT_TRUE(settle([&] { return c.runner().serverPaused(); }));
  const json::Object body = bodyOf(transport->requests().at(0)).asObject();
  EXPECT_EQ(body.at("power"), encode(power));
  drainAWhile();
  EXPECT_EQ(c.status().get(), RunnerStatus::stopped);
}

TEST_F(RunnerControllerTest, APushTokenGoesForThePairedDeviceAndNeverWhileUnpaired) {
  RunnerController& unpaired = make();
  RunnerPushTokenUploader uploader(controller);
  try {
    uploader.uploadPushToken("tok-1", {});
    ADD_FAILURE() << "sent a push token while unpaired";
  } catch (const APIError& e) {
    EXPECT_EQ(e.kind(), APIError::Case::signedOut);
  }
  EXPECT_TRUE(transport->requests().empty());
  EXPECT_FALSE(unpaired.isPaired().get());

  savePairing();
  make();
  transport->script("POST devices/dev-1/push-token", jsonAnswer(204, ""));
  RunnerPushTokenUploader(controller).uploadPushToken("tok-2", {});
  ASSERT_EQ(transport->requests().size(), 1u);
  EXPECT_EQ(bodyOf(transport->requests()[0]), json::parse(R"({"token":"tok-2","environment":"production"})"));
}

}  // namespace
}  // namespace bv::test
