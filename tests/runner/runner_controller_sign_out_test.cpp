// Signing out: the revoke, the secrets deleted, a keyring that stays locked,
// a revoke retried or remembered across a restart, and nothing said in this
// computer's name meanwhile.
#include "runner/runner_controller.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "runner/fakes/controller_fixture.h"

namespace bv::test {
namespace {

class ControllerSignOutTest : public ControllerFixture {
 protected:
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
    // The key went all the same, or it keeps its session: the server was
    // not reached, and a retry revokes with them.
    EXPECT_EQ(keys->loadDeviceKey().has_value(), failing.keyFails);
    EXPECT_TRUE(keys->loadDeviceTokens().has_value());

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

// A keyring that stays locked keeps the sign-out from deleting anything: the
// computer stays paired and the runner stopped, also after a restart, and
// unlocking the keyring finishes the same sign-out, revoke included.
// A revoke that did not go through is not forgotten: a retry revokes with
// the session it still holds, says where to remove the device when it
// cannot, and does not revoke twice what the server has revoked.
TEST_F(ControllerSignOutTest, ARetriedSignOutRevokesAgainOrNamesTheDevicesPage) {
  using Revoke = RunnerController::Revoke;
  struct Case {
    const char* name;
    bool firstRevokeAnswered;
    bool keyFails;  // else the tokens' deletion fails
    bool retryRevokeAnswered;
    std::size_t revokes;  // sent in all
    bool serverReached;
  };
  const Case cases[] = {
      // The key stays, and keeps its session: the retry revokes.
      {"key kept, revoked on retry", false, true, true, 2, true},
      {"key kept, server still away", false, true, false, 2, false},
      // The key is gone: what the session holds can revoke nothing.
      {"key gone", false, false, false, 2, false},
      // Revoked the first time: not sent again.
      {"revoked before", true, true, false, 1, true},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    keys = std::make_shared<FlakyKeyStore>();
    defaults.remove(RunnerController::kRevokeKey);
    savePairing();
    RunnerController& c = make();
    c.attach();
    ASSERT_TRUE(settle([&] { return c.status().get() != RunnerStatus::stopped; }));
    const std::size_t before = transport->count(kRevokeRoute);

    if (t.firstRevokeAnswered) transport->script(kRevokeRoute, jsonAnswer(204, ""));
    (t.keyFails ? keys->failKeyDeletion : keys->failTokenDeletion) = true;
    c.signOut();
    ASSERT_TRUE(settle([&] { return c.signOutState().get().blocked(); }));
    EXPECT_EQ(defaults.string(RunnerController::kRevokeKey),
              std::string(t.firstRevokeAnswered ? Revoke::kDone : Revoke::kPending));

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
    controller.reset();
  }
}

// A revoke that failed is remembered in the settings file: a sign-out
// finished by the next launch, with nothing left to revoke with, still
// says where to remove this computer.
TEST_F(ControllerSignOutTest, ARevokeThatFailedIsRememberedAcrossARestart) {
  savePairing();
  RunnerController& first = make();
  first.attach();
  ASSERT_TRUE(settle([&] { return first.status().get() != RunnerStatus::stopped; }));
  keys->failTokenDeletion = true;
  first.signOut();
  ASSERT_TRUE(settle([&] { return first.signOutState().get().blocked(); }));
  controller.reset();

  // The tokens went meanwhile (another program, or the keyring's own reset).
  keys->failTokenDeletion = false;
  keys->deleteDeviceTokens();
  const std::size_t revokes = transport->count(kRevokeRoute);
  RunnerController& c = make();
  c.attach();
  ASSERT_TRUE(settle([&] { return c.signOutState().get().kind == SignOutState::Kind::signedOut; }));
  EXPECT_FALSE(c.signOutState().get().serverReached);
  EXPECT_EQ(transport->count(kRevokeRoute), revokes);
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

  keys->locked = false;
  transport->script(kRevokeRoute, jsonAnswer(204, ""));
  c.unlockKeyring();
  ASSERT_TRUE(settle([&] { return c.signOutState().get().kind == SignOutState::Kind::signedOut; }));
  EXPECT_FALSE(c.runner().isSigningOut());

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
