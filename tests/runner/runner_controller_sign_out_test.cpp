// Signing out: the revoke, the secrets deleted, a keyring that stays locked,
// a revoke retried or remembered across a restart, and nothing said in this
// computer's name meanwhile.
#include "runner/runner_controller.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/files/read_file.h"
#include "runner/device_revoker.h"
#include "runner/fakes/controller_fixture.h"
#include "runner/pending_revoke.h"
#include "support/log_capture.h"

namespace bv::test {
namespace {

// Which failed revokes wait for the server; a stop is never one of them.
TEST(RevokeWaitsForServer, OnlyAnUnansweredRequestWaitsAndAStopIsRethrown) {
  const struct {
    const char* name;
    std::exception_ptr failure;
    bool waits;
  } cases[] = {
      {"502", std::make_exception_ptr(APIError::http(502, std::nullopt)), true},
      {"408", std::make_exception_ptr(APIError::http(408, std::nullopt)), true},
      {"429", std::make_exception_ptr(APIError::rateLimited(std::nullopt)), true},
      {"404", std::make_exception_ptr(APIError::http(404, std::nullopt)), false},
      {"401", std::make_exception_ptr(APIError::unauthorized()), false},
      {"not the server's", std::make_exception_ptr(std::runtime_error("keyring")), true},
  };
  for (const auto& c : cases) EXPECT_EQ(revokeWaitsForServer(c.failure), c.waits) << c.name;
  EXPECT_THROW(revokeWaitsForServer(std::make_exception_ptr(Cancelled())), Cancelled);
}

class ControllerSignOutTest : public ControllerFixture {
 protected:
  // A fresh start, paired with nothing kept and nothing waiting: a
  // controller that has claimed.
  RunnerController& pairedAnew() {
    controller.reset();
    keys = std::make_shared<FlakyKeyStore>();
    revokeStores.clear();
    defaults.remove(RunnerController::kRevokeKey);
    defaults.remove(kPendingRevokesKey);
    savePairing();
    RunnerController& c = make();
    c.attach();
    EXPECT_TRUE(settle([&] { return c.status().get() != RunnerStatus::stopped; }));
    return c;
  }

  // Whether the first device's key and session wait, kept apart, for a revoke.
  bool kept() {
    const auto found = revokeStores.find(pendingRevokeSlot("dev-1"));
    return found != revokeStores.end() && found->second->loadDeviceKey() && found->second->loadDeviceTokens() &&
           !readPendingRevokes(defaults, kOrigin).empty();
  }

  // A paired controller that has claimed, signing out while the keyring is
  // locked: the sign-out waits.
  RunnerController& signOutWithTheKeyringLocked() {
    savePairing();
    scriptIdleServer();
    RunnerController& c = make();
    c.attach();
    EXPECT_TRUE(settle([&] { return transport->count(kClaimRoute) > 0; }));
    keys->locked = true;
    c.signOut();
    EXPECT_TRUE(settle([&] { return c.signOutState().get().blocked(); }));
    return c;
  }
};

// How a sign-out's revoke goes.
struct SignOutCase {
  const char* name;
  bool revokeAnswered;
};

class SignOutTest : public ControllerFixture, public ::testing::WithParamInterface<SignOutCase> {};

TEST_P(SignOutTest, SignOutStopsEverythingDeletesBothSecretsAndUnpairsWhateverTheServerSays) {
  savePairing();
  optIntoRelay(true);
  RunnerController& c = make();
  c.attach();
  ASSERT_TRUE(settle([&] { return c.status().get() == RunnerStatus::unreachable; }));
  ASSERT_TRUE(keys->loadDeviceKey().has_value());

  // A step in progress shows as the active work until the sign-out.
  Gate release;
  LambdaExecutor blocking([&](StepExecution&, std::stop_token stop) { release.wait(stop); });
  std::thread step([&] { c.runner().execute(claimOf(StepKind::chatTurn, "run-9"), blocking); });
  ASSERT_TRUE(settle([&] { return c.activeWork().get().has_value(); }));
  EXPECT_EQ(c.activeWork().get()->runId, "run-9");

  if (GetParam().revokeAnswered) transport->script(kRevokeRoute, jsonAnswer(204, ""));
  c.signOut();
  ASSERT_TRUE(settle([&] { return !c.isPaired().get(); }));
  EXPECT_EQ(c.pairedWorkspaceSlug().get(), std::nullopt);
  EXPECT_EQ(c.activeWork().get(), std::nullopt);
  EXPECT_EQ(c.status().get(), RunnerStatus::stopped);
  EXPECT_EQ(c.statusText(), "Not paired");
  EXPECT_EQ(c.signOutState().get().kind, SignOutState::Kind::signedOut);
  EXPECT_EQ(c.signOutState().get().serverReached, GetParam().revokeAnswered);
  EXPECT_FALSE(defaults.boolean(RunnerController::kSignOutPendingKey).has_value());
  EXPECT_FALSE(c.executorRelay().isStarted());
  EXPECT_EQ(transport->count(kRevokeRoute), 1u);
  EXPECT_FALSE(keys->loadDeviceKey().has_value());
  EXPECT_FALSE(keys->loadDeviceTokens().has_value());

  release.open();
  step.join();
}

INSTANTIATE_TEST_SUITE_P(Revoke, SignOutTest,
                         ::testing::Values(SignOutCase{"Answered", true}, SignOutCase{"Unreachable", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControllerSignOutTest, ASignOutThatLeavesASecretStoredIsReportedAndStaysPairedUntilARetryDeletesIt) {
  struct Case {
    const char* name;
    bool keyFails;
  };
  for (const Case& failing : {Case{"key deletion fails", true}, Case{"token deletion fails", false}}) {
    SCOPED_TRACE(failing.name);
    savePairing();
    RunnerController& c = make();
    c.attach();
    ASSERT_TRUE(settle([&] { return c.status().get() != RunnerStatus::stopped; }));
    // The key exists once a request was signed.
    ASSERT_TRUE(keys->loadDeviceKey().has_value());
    (failing.keyFails ? keys->failKeyDeletion : keys->failTokenDeletion) = true;

    c.signOut();
    ASSERT_TRUE(settle([&] { return c.signOutState().get().blocked(); }));
    EXPECT_EQ(c.signOutState().get().kind, SignOutState::Kind::failed);
    EXPECT_EQ(
        c.signOutState().get().message,
        "Couldn't delete this computer’s device key and tokens. Check that your keyring is available and sign out "
        "again.");
    EXPECT_TRUE(c.isPaired().get());
    EXPECT_EQ(c.pairedWorkspaceSlug().get(), "acme");
    EXPECT_EQ(c.status().get(), RunnerStatus::stopped);
    EXPECT_TRUE(defaults.boolean(RunnerController::kSignOutPendingKey).value_or(false));
    // Each secret is deleted on its own: what revokes this device, the
    // server not having answered, is kept apart.
    EXPECT_EQ(keys->loadDeviceKey().has_value(), failing.keyFails);
    EXPECT_EQ(keys->loadDeviceTokens().has_value(), !failing.keyFails);
    EXPECT_TRUE(kept());

    // Failing again with the same words is a failure of its own.
    const auto first = c.signOutState().get();
    c.signOut();
    ASSERT_TRUE(settle([&] { return c.signOutState().get().blocked() && c.signOutState().get() != first; }));
    EXPECT_EQ(c.signOutState().get().message, first.message);

    keys->failKeyDeletion = false;
    keys->failTokenDeletion = false;
    c.signOut();
    ASSERT_TRUE(settle([&] { return !c.isPaired().get(); }));
    EXPECT_EQ(c.signOutState().get().kind, SignOutState::Kind::signedOut);
    EXPECT_FALSE(keys->loadDeviceKey().has_value());
    EXPECT_FALSE(keys->loadDeviceTokens().has_value());
    controller.reset();
  }
}

// A server that did not answer, or that refused, leaves the device listed
// and what revokes it kept; one that answers the session is over does not.
TEST_F(ControllerSignOutTest, ARevokeTheServerDidNotAnswerOrRefusedIsKeptForLater) {
  const FakeAnswer over = jsonAnswer(401, R"({"error":"unauthorized","message":"unknown or revoked access token"})");
  const FakeAnswer forbidden = jsonAnswer(403, R"({"error":"forbidden","message":"devices are managed by admins"})");
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, FakeAnswer>> answers;
    std::optional<ListedBecause> listed;
  };
  const Case cases[] = {
      {"gateway down", {{kRevokeRoute, jsonAnswer(502, "<html>Bad gateway</html>")}}, ListedBecause::serverAway},
      {"rate limited",
       {{kRevokeRoute, jsonAnswer(429, R"({"error":"rate_limited","message":"slow down"})")}},
       ListedBecause::serverAway},
      {"session over", {{kRevokeRoute, over}, {"POST session/refresh", over}}, std::nullopt},
      {"device unknown",
       {{kRevokeRoute, jsonAnswer(404, R"({"error":"not_found","message":"no such device"})")}},
       std::nullopt},
      {"forbidden", {{kRevokeRoute, forbidden}}, ListedBecause::refused},
      {"invalid", {{kRevokeRoute, jsonAnswer(422, R"({"error":"invalid","message":"no"})")}}, ListedBecause::refused},
      {"refresh refused otherwise",
       {{kRevokeRoute, over}, {"POST session/refresh", forbidden}},
       ListedBecause::refused},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    RunnerController& c = pairedAnew();
    const std::size_t revokes = transport->count(kRevokeRoute);
    for (const auto& [route, answer] : t.answers) transport->script(route, answer);
    c.signOut();
    ASSERT_TRUE(settle([&] { return c.signOutState().get().kind == SignOutState::Kind::signedOut; }));
    EXPECT_EQ(transport->count(kRevokeRoute), revokes + 1);
    EXPECT_EQ(c.signOutState().get().serverReached, !t.listed);
    EXPECT_EQ(kept(), t.listed.has_value());
    const auto& listed = c.deviceStillListed().get();
    EXPECT_EQ(listed ? std::optional(listed->because) : std::nullopt, t.listed);
    EXPECT_FALSE(keys->loadDeviceTokens().has_value());
    controller.reset();
  }
}

// A sign-out tried again after a failed deletion revokes with the session
// it still holds, and never revokes twice what the server has revoked;
// what the server missed is kept apart until it answers.
TEST_F(ControllerSignOutTest, ARetriedSignOutRevokesAgainWhileItHoldsTheSession) {
  using Revoke = RunnerController::Revoke;
  struct Case {
    const char* name;
    bool firstRevokeAnswered;
    bool keyFails;  // else the tokens' deletion fails
    bool retryRevokeAnswered;
    std::size_t revokes;  // sent by the sign-out, in all
    bool serverReached;
  };
  const Case cases[] = {
      {"session kept, revoked on retry", false, false, true, 2, true},
      {"session kept, server still away", false, false, false, 2, false},
      // The tokens went with the failed key: the revoker has them.
      {"session gone", false, true, false, 1, false},
      // Revoked the first time: not sent again.
      {"revoked before", true, true, false, 1, true},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    RunnerController& c = pairedAnew();
    const std::size_t before = transport->count(kRevokeRoute);

    if (t.firstRevokeAnswered) transport->script(kRevokeRoute, jsonAnswer(204, ""));
    (t.keyFails ? keys->failKeyDeletion : keys->failTokenDeletion) = true;
    c.signOut();
    ASSERT_TRUE(settle([&] { return c.signOutState().get().blocked(); }));
    EXPECT_EQ(defaults.string(RunnerController::kRevokeKey),
              std::string(t.firstRevokeAnswered ? Revoke::kDone : Revoke::kPending));
    EXPECT_EQ(kept(), !t.firstRevokeAnswered);

    keys->failKeyDeletion = false;
    keys->failTokenDeletion = false;
    if (t.retryRevokeAnswered) transport->script(kRevokeRoute, jsonAnswer(204, ""));
    c.signOut();
    ASSERT_TRUE(settle([&] { return c.signOutState().get().kind == SignOutState::Kind::signedOut; }));
    EXPECT_EQ(c.signOutState().get().serverReached, t.serverReached);
    EXPECT_EQ(transport->count(kRevokeRoute) - before, t.revokes);
    EXPECT_FALSE(keys->loadDeviceKey().has_value());
    EXPECT_FALSE(keys->loadDeviceTokens().has_value());
    EXPECT_FALSE(defaults.string(RunnerController::kRevokeKey).has_value());
    EXPECT_EQ(kept(), !t.serverReached);
    EXPECT_EQ(listedIn(c), t.serverReached ? std::nullopt : std::optional<std::string>("acme"));
    controller.reset();
  }
}

// A sign-out whose revoke the server missed keeps this device's key and
// session apart, never in the settings, and says the workspace still lists
// it; the revoker tries again, waiting longer each time the server stays
// away, revokes it once it answers, then forgets it and sends nothing more.
TEST_F(ControllerSignOutTest, ARevokeTheServerMissedIsTriedAgainUntilItAnswersThenForgotten) {
  RunnerController& c = pairedAnew();
  c.signOut();
  ASSERT_TRUE(settle([&] { return c.signOutState().get().kind == SignOutState::Kind::signedOut; }));
  EXPECT_FALSE(c.signOutState().get().serverReached);
  EXPECT_FALSE(keys->loadDeviceTokens().has_value());
  ASSERT_TRUE(kept());
  EXPECT_EQ(listedIn(c), "acme");
  const std::string settings = readFile(defaults.file());
  for (const char* secret : {"access-a", "refresh-a"}) EXPECT_EQ(settings.find(secret), std::string::npos) << secret;
  EXPECT_EQ(transport->count(kRevokeRoute), 1u);

  // Not before the first wait, then after each, doubled. Only the
  // revoker's waits are on the queue's clock: before one is due nothing
  // can start, and a round that did has ended once the next is set.
  const auto advance = [&](double seconds) {
    queue.advance(seconds);
    return transport->count(kRevokeRoute);
  };
  const auto triedAgain = [&](std::size_t revokes) {
    return settle([&] { return transport->count(kRevokeRoute) == revokes && queue.pending() > 0; });
  };
  ASSERT_TRUE(settle([&] { return queue.pending() > 0; }));
  EXPECT_EQ(advance(29), 1u);
  advance(1);
  ASSERT_TRUE(triedAgain(2));
  transport->script(kRevokeRoute, jsonAnswer(503, R"({"error":"unavailable","message":"down"})"));
  EXPECT_EQ(advance(59), 2u);
  advance(1);
  ASSERT_TRUE(triedAgain(3));
  EXPECT_EQ(listedIn(c), "acme");

  transport->script(kRevokeRoute, jsonAnswer(204, ""));
  EXPECT_EQ(advance(119), 3u);
  advance(1);
  ASSERT_TRUE(settle([&] { return !listedIn(c).has_value(); }));
  EXPECT_EQ(transport->count(kRevokeRoute), 4u);
  EXPECT_FALSE(kept());
  EXPECT_FALSE(defaults.contains(kPendingRevokesKey));
  EXPECT_EQ(queue.pending(), 0u) << "nothing is left to try";
}

// Kept in the keyring and recorded in the settings, a revoke waiting for
// the server outlives restarts and is tried at each start; one the server
// says is over already is forgotten.
TEST_F(ControllerSignOutTest, AWaitingRevokeIsTriedAtEachStartUntilTheServerAnswers) {
  struct Case {
    const char* name;
    std::optional<FakeAnswer> answer;  // none: the server is away
    bool forgotten;
  };
  const Case cases[] = {
      {"away", std::nullopt, false},
      {"server error", jsonAnswer(502, "<html>Bad gateway</html>"), false},
      {"revoked", jsonAnswer(204, ""), true},
      {"device unknown", jsonAnswer(404, R"({"error":"not_found","message":"no such device"})"), true},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    pairedAnew().signOut();
    ASSERT_TRUE(settle([&] { return controller->signOutState().get().kind == SignOutState::Kind::signedOut; }));
    controller.reset();

    for (int start = 0; start < 2; ++start) {
      const std::size_t revokes = transport->count(kRevokeRoute);
      if (t.answer) transport->script(kRevokeRoute, *t.answer);
      RunnerController& c = make();
      EXPECT_EQ(listedIn(c), "acme") << "before the start's try";
      c.attach();
      // Tried at once; kept, it is tried again after a wait.
      ASSERT_TRUE(settle([&] {
        return transport->count(kRevokeRoute) > revokes &&
               (t.forgotten ? !listedIn(c).has_value() : queue.pending() > 0);
      }));
      EXPECT_EQ(transport->count(kRevokeRoute), revokes + 1);
      EXPECT_EQ(kept(), !t.forgotten);
      EXPECT_EQ(listedIn(c), t.forgotten ? std::nullopt : std::optional<std::string>("acme"));
      EXPECT_FALSE(c.isPaired().get());
      controller.reset();
      if (t.forgotten) break;
    }
  }
}

// A keyring that is locked when a waiting revoke is tried would ask to be
// unlocked at every try: the tries stop until the next start finds it open.
TEST_F(ControllerSignOutTest, AWaitingRevokeMeetingALockedKeyringWaitsForTheNextStart) {
  pairedAnew().signOut();
  ASSERT_TRUE(settle([&] { return controller->signOutState().get().kind == SignOutState::Kind::signedOut; }));
  ASSERT_TRUE(kept());
  auto& store = *revokeStores.at(pendingRevokeSlot("dev-1"));
  store.locked = true;
  controller.reset();

  CapturedLog log;
  const auto waitsForKeyring = [&] {
    for (const auto& line : log.messages(log::domain::runner)) {
      if (line.find("keyring is locked") != std::string::npos) return true;
    }
    return false;
  };
  RunnerController& c = make();
  c.attach();
  ASSERT_TRUE(settle(waitsForKeyring));
  const std::size_t revokes = transport->count(kRevokeRoute);
  EXPECT_EQ(queue.pending(), 0u) << "no further try is set";
  queue.advance(24 * 3600);
  EXPECT_EQ(transport->count(kRevokeRoute), revokes);
  EXPECT_EQ(listedIn(c), "acme");
  controller.reset();

  store.locked = false;
  transport->script(kRevokeRoute, jsonAnswer(204, ""));
  RunnerController& next = make();
  next.attach();
  ASSERT_TRUE(settle([&] { return !listedIn(next).has_value(); }));
  EXPECT_EQ(transport->count(kRevokeRoute), revokes + 1);
  EXPECT_FALSE(kept());
}

// The revoke waiting for the old device goes out with that device's own
// key and session: a later pairing keeps its own, and is what makes the
// revoker try again at once.
TEST_F(ControllerSignOutTest, AWaitingRevokeLeavesALaterPairingAlone) {
  RunnerController& c = pairedAnew();
  const std::string oldKey = keys->loadDeviceKey().value_or("");
  c.signOut();
  ASSERT_TRUE(settle([&] { return c.signOutState().get().kind == SignOutState::Kind::signedOut; }));
  ASSERT_TRUE(kept());

  DeviceTokens fresh = deviceTokens("dev-2", "acme");
  fresh.accessToken = "access-b";
  fresh.refreshToken = "refresh-b";
  transport->script(kPairRoute, jsonAnswer(200, json::write(encode(fresh))));
  scriptIdleServer();
  transport->script(kRevokeRoute, jsonAnswer(204, ""));
  c.completePairing("code", "state", "verifier", std::stop_token{});
  ASSERT_TRUE(settle([&] { return !listedIn(c).has_value(); }));
  EXPECT_TRUE(c.isPaired().get());
  EXPECT_EQ(keys->loadDeviceTokens(), fresh);
  EXPECT_NE(keys->loadDeviceKey().value_or(""), oldKey);
  EXPECT_EQ(transport->count("POST devices/dev-2/revoke"), 0u);
  for (const auto& request : transport->requests()) {
    if (FakeTransport::routeOf(request) == kRevokeRoute) {
      EXPECT_EQ(request.headers.at("Authorization"), "DPoP access-a");
    }
  }
  EXPECT_FALSE(kept());
}

// From the sign-out on, nothing goes out in this computer's name: no
// presence for a pause, a resume, the system's events or a report asked
// for, no claim, live and after a restart alike; once it has ended, a new
// pairing speaks again.
TEST_F(ControllerSignOutTest, WhileASignOutWaitsNothingSpeaksForThisDevice) {
  RunnerController& first = signOutWithTheKeyringLocked();
  ASSERT_EQ(first.signOutState().get().kind, SignOutState::Kind::keyringLocked);
  const auto speaks = [&] { return transport->count(kPresenceRoute) + transport->count(kClaimRoute); };
  const auto trySpeaking = [&](RunnerController& c) {
    const std::size_t said = speaks();
    c.pause();
    c.resume();
    c.reportPresenceNow();
    c.runner().systemDidWake();
    c.runner().sessionUnlocked();
    c.runner().start();
    EXPECT_EQ(c.runner().pollOnce(std::nullopt, {}).kind, PollOutcome::Kind::noSession);
    // The app's own requests in this device's name (the tray's input
    // requests, a run's deadline) are refused before they are sent.
    EXPECT_THROW(c.deviceClient().inputRequests(), APIError);
    drainAWhile();
    EXPECT_EQ(speaks(), said);
    EXPECT_EQ(c.status().get(), RunnerStatus::stopped);
  };
  EXPECT_TRUE(first.runner().isSigningOut());
  trySpeaking(first);

  controller.reset();
  auto deferred = parts();
  deferred.restoreSessionOnAttach = true;
  controller = RunnerController::create(kOrigin, keys, std::move(deferred));
  RunnerController& c = *controller;
  EXPECT_TRUE(c.runner().isSigningOut());
  c.attach();
  ASSERT_TRUE(settle([&] { return c.signOutState().get().kind == SignOutState::Kind::keyringLocked; }));
  trySpeaking(c);

  // Around the unlock, whoever follows the pairing and the keyring reads
  // nothing with the session being revoked, nor refreshes it.
  std::size_t reads = 0;
  const auto readAsTheApp = [&] {
    try {
      c.deviceClient().inputRequests();
    } catch (const APIError&) {
    }
    ++reads;
  };
  std::vector<Subscription> followers;
  followers.push_back(c.isPaired().subscribe([&](bool) { readAsTheApp(); }));
  followers.push_back(c.keyringState().subscribe([&](KeyringState) { readAsTheApp(); }));
  keys->locked = false;
  transport->script(kRevokeRoute, jsonAnswer(204, ""));
  c.unlockKeyring();
  ASSERT_TRUE(settle([&] { return c.signOutState().get().kind == SignOutState::Kind::signedOut; }));
  EXPECT_FALSE(c.runner().isSigningOut());
  EXPECT_GT(reads, 0u);
  EXPECT_EQ(transport->count("GET input-requests"), 0u);
  EXPECT_EQ(transport->count("POST session/refresh"), 0u);
  followers.clear();

  scriptPairing();
  scriptIdleServer();
  const std::size_t said = speaks();
  c.completePairing("code", "state", "verifier", std::stop_token{});
  ASSERT_TRUE(settle([&] { return speaks() > said; }));
}

TEST_F(ControllerSignOutTest, ASignOutMeetingALockedKeyringWaitsStoppedAndUnlockingFinishesIt) {
  RunnerController& first = signOutWithTheKeyringLocked();
  ASSERT_TRUE(first.signOutState().get().blocked());
  EXPECT_EQ(first.signOutState().get().kind, SignOutState::Kind::keyringLocked);
  EXPECT_EQ(first.signOutState().get().message,
            "Your keyring is locked, so this computer’s key and session couldn't be removed. Unlock it and sign out "
            "again.");
  EXPECT_EQ(first.keyringState().get(), KeyringState::locked);
  EXPECT_TRUE(first.isPaired().get());
  EXPECT_EQ(first.status().get(), RunnerStatus::stopped);
  EXPECT_EQ(transport->count(kRevokeRoute), 0u) << "nothing changes before the keyring is open";

  // Restarted with the sign-out waiting: no claim, the keyring is asked for.
  controller.reset();
  const std::size_t claims = transport->count(kClaimRoute);
  auto deferred = parts();
  deferred.restoreSessionOnAttach = true;
  controller = RunnerController::create(kOrigin, keys, std::move(deferred));
  RunnerController& c = *controller;
  EXPECT_EQ(c.signOutState().get().kind, SignOutState::Kind::signingOut);
  c.attach();
  ASSERT_TRUE(settle([&] { return c.signOutState().get().kind == SignOutState::Kind::keyringLocked; }));
  EXPECT_EQ(c.keyringState().get(), KeyringState::locked);
  drainAWhile();
  EXPECT_EQ(transport->count(kClaimRoute), claims);

  // Unlocked: the sign-out ends without being asked again.
  keys->locked = false;
  transport->script(kRevokeRoute, jsonAnswer(204, ""));
  c.unlockKeyring();
  ASSERT_TRUE(settle([&] { return c.signOutState().get().kind == SignOutState::Kind::signedOut; }));
  EXPECT_TRUE(c.signOutState().get().serverReached);
  EXPECT_FALSE(c.isPaired().get());
  EXPECT_EQ(c.keyringState().get(), KeyringState::available);
  EXPECT_EQ(transport->count(kRevokeRoute), 1u);
  EXPECT_FALSE(keys->loadDeviceKey().has_value());
  EXPECT_FALSE(keys->loadDeviceTokens().has_value());
  EXPECT_FALSE(defaults.boolean(RunnerController::kSignOutPendingKey).has_value());
  drainAWhile();
  EXPECT_EQ(transport->count(kClaimRoute), claims);
}

}  // namespace
}  // namespace bv::test
