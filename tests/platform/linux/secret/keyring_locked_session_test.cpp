// A computer paired in a keyring that is locked at the next start, its unlock
// prompt answered by the mock prompter as a person would: the runner with the
// real keychain store, transport and reference server.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "core/settings/defaults.h"
#include "e2e/scripted_pairing.h"
#include "keyring_fixture.h"
#include "platform/linux/curl/curl_http_transport.h"
#include "platform/linux/secret/keychain_key_store.h"
#include "platform/linux/secret/keyring_unlocks.h"
#include "runner/runner_controller.h"
#include "support/eventually.h"
#include "support/manual_main_queue.h"
#include "support/reference_server.h"
#include "support/temp_dir.h"

namespace bv::test {
namespace {

constexpr const char* kNewKeyringPassword = "new keyring password";

class LockedKeyringSession : public ::testing::Test {
 protected:
  void SetUp() override {
    keyring = Keyring::of(Keyring::Kind::withoutKeyrings);
    if (!keyring) GTEST_SKIP() << "this process's keyring daemon already has a keyring; run the test alone";
    ASSERT_TRUE(keyring->ready) << "gnome-keyring-daemon did not start: " << keyring->bus.log();
  }
  // The daemon's own words on a prompt it dismissed are only in its log.
  void TearDown() override {
    if (HasFailure() && keyring) std::cerr << "keyring daemon and bus log:\n" << keyring->bus.log();
  }
  ~LockedKeyringSession() override { controller.reset(); }

  // One launch of the app's runner over the keyring.
  RunnerController& launch() {
    controller.reset();
    controller = RunnerController::create(server.origin(), store,
                                          RunnerController::Parts{.queue = queue,
                                                                  .defaults = defaults,
                                                                  .transport = std::make_shared<CurlHTTPTransport>(),
                                                                  .restoreSessionOnAttach = true});
    controller->attach();
    return *controller;
  }

  bool settle(const std::function<bool()>& done) {
    if (eventually(queue, done, std::chrono::seconds(30))) return true;
    ADD_FAILURE() << "did not settle";
    return false;
  }

  void lockTheKeyring() { ASSERT_NE(KeyringControl(keyring->bus.address()).lockDefaultKeyring(), "/"); }

  Keyring* keyring = nullptr;
  ReferenceServer server;
  ManualMainQueue queue;
  TempDir temp;
  Defaults defaults{temp.path() / "defaults.json"};
  std::shared_ptr<KeychainKeyStore> store = std::make_shared<KeychainKeyStore>("com.example.test.locked-session");
  std::shared_ptr<RunnerController> controller;
};

TEST_F(LockedKeyringSession, ALockedKeyringWaitsWithoutAClaimOrANewPairingAndOnceUnlockedTheSamePairingRuns) {
  // The first launch pairs; its key makes the keyring, through its prompt.
  std::string device;
  {
    RunnerController& c = launch();
    ASSERT_TRUE(settle([&] { return c.sessionRestored().get(); }));
    EXPECT_EQ(c.keyringState().get(), KeyringState::available);
    const ScriptedPairing pairing = schedulePairing(
        server, keyring->answeringTheNewKeyringsPrompt(kNewKeyringPassword, [&] { return c.deviceKeyThumbprint(); }));
    c.completePairing(pairing.code, pairing.state, pairing.verifier, {});
    ASSERT_TRUE(settle([&] { return c.isPaired().get(); }));
    device = c.client().deviceId().value_or("");
  }
  controller.reset();
  lockTheKeyring();
  const std::size_t claimsBefore = server.desktopRouteCount("POST runs/claim");

  // Started again with the keyring locked; the user cancels its prompt.
  gcr_mock_prompter_expect_password_cancel();
  RunnerController& c = launch();
  ASSERT_TRUE(settle([&] { return c.sessionRestored().get(); }));
  EXPECT_FALSE(gcr_mock_prompter_is_expecting()) << "the keyring was not asked to unlock";
  EXPECT_EQ(c.keyringState().get(), KeyringState::locked);
  EXPECT_FALSE(c.isPaired().get());
  EXPECT_EQ(c.statusText(), "Keyring locked");
  EXPECT_EQ(server.desktopRouteCount("POST runs/claim"), claimsBefore);

  // "Unlock…": the prompt again, answered with the keyring's password.
  gcr_mock_prompter_expect_password_ok(kNewKeyringPassword, nullptr);
  c.unlockKeyring();
  ASSERT_TRUE(settle([&] { return c.isPaired().get(); }));
  EXPECT_EQ(c.keyringState().get(), KeyringState::available);
  EXPECT_EQ(c.client().deviceId(), device);
  ASSERT_TRUE(settle([&] { return server.desktopRouteCount("POST runs/claim") > claimsBefore; }));

  // The same device claims: the server knows one device and one pairing.
  EXPECT_EQ(server.desktopRouteCount("POST pair/exchange"), 1u);
  const json::Value state = server.state();
  const auto& devices = state.asObject().at("devices").asArray();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].asObject().at("deviceId").asString(), device);
  EXPECT_FALSE(devices[0].asObject().at("revoked").asBool());

  store->deleteAll();
}

// Signing out with the keyring locked and its prompt cancelled deletes
// nothing and leaves this computer paired with its runner stopped; unlocking the
// keyring finishes the sign-out without another request.
TEST_F(LockedKeyringSession, ASignOutTheKeyringKeepsFromEndingStopsClaimingAndUnlockingFinishesIt) {
  RunnerController& c = launch();
  ASSERT_TRUE(settle([&] { return c.sessionRestored().get(); }));
  const ScriptedPairing pairing = schedulePairing(
      server, keyring->answeringTheNewKeyringsPrompt(kNewKeyringPassword, [&] { return c.deviceKeyThumbprint(); }));
  c.completePairing(pairing.code, pairing.state, pairing.verifier, {});
  ASSERT_TRUE(settle([&] { return server.desktopRouteCount("POST runs/claim") > 0; }));
  lockTheKeyring();

  gcr_mock_prompter_expect_password_cancel();
  c.signOut();
  ASSERT_TRUE(settle([&] { return c.signOutState().get().kind == SignOutState::Kind::keyringLocked; }));
  EXPECT_FALSE(gcr_mock_prompter_is_expecting()) << "the keyring was not asked to unlock";
  EXPECT_EQ(c.signOutState().get().message, RunnerController::kSignOutKeyringLockedMessage);
  EXPECT_TRUE(c.isPaired().get());
  EXPECT_EQ(c.keyringState().get(), KeyringState::locked);
  EXPECT_EQ(c.status().get(), RunnerStatus::stopped);
  const std::size_t claims = server.desktopRouteCount("POST runs/claim");

  // "Unlock…", cancelled once more: still waiting, still no claim.
  gcr_mock_prompter_expect_password_cancel();
  c.unlockKeyring();
  ASSERT_TRUE(
      settle([&] { return !gcr_mock_prompter_is_expecting() && c.keyringState().get() == KeyringState::locked; }));
  EXPECT_EQ(c.signOutState().get().kind, SignOutState::Kind::keyringLocked);

  // Unlocked: revoked, deleted, signed out.
  gcr_mock_prompter_expect_password_ok(kNewKeyringPassword, nullptr);
  c.unlockKeyring();
  ASSERT_TRUE(settle([&] { return c.signOutState().get().kind == SignOutState::Kind::signedOut; }));
  EXPECT_TRUE(c.signOutState().get().serverReached);
  EXPECT_FALSE(c.isPaired().get());
  EXPECT_FALSE(store->loadDeviceKey().has_value());
  EXPECT_FALSE(store->loadDeviceTokens().has_value());
  const json::Value state = server.state();
  const auto& devices = state.asObject().at("devices").asArray();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_TRUE(devices[0].asObject().at("revoked").asBool());
  EXPECT_EQ(server.desktopRouteCount("POST runs/claim"), claims);
  EXPECT_FALSE(defaults.boolean(RunnerController::kSignOutPendingKey).has_value());
}

// A sign-out the locked keyring holds up ends once another program unlocks
// the keyring (the desktop's own dialog, a password manager): the app hears
// it from the Secret Service and asks nothing more.
TEST_F(LockedKeyringSession, AKeyringAnotherProgramUnlocksFinishesTheWaitingSignOut) {
  RunnerController& c = launch();
  ASSERT_TRUE(settle([&] { return c.sessionRestored().get(); }));
  const ScriptedPairing pairing = schedulePairing(
      server, keyring->answeringTheNewKeyringsPrompt(kNewKeyringPassword, [&] { return c.deviceKeyThumbprint(); }));
  c.completePairing(pairing.code, pairing.state, pairing.verifier, {});
  ASSERT_TRUE(settle([&] { return c.isPaired().get(); }));
  int opened = 0;
  const auto heard = [&] {
    ++opened;
    c.keyringOpened();
  };
  KeyringUnlocks unlocks(queue, heard, keyring->bus.address());
  unlocks.start();
  ASSERT_TRUE(settle([&] { return unlocks.listening(); }));
  KeyringControl control(keyring->bus.address());
  const std::string path = control.lockDefaultKeyring();
  ASSERT_NE(path, "/");

  gcr_mock_prompter_expect_password_cancel();
  c.signOut();
  ASSERT_TRUE(settle([&] { return c.signOutState().get().kind == SignOutState::Kind::keyringLocked; }));
  EXPECT_FALSE(gcr_mock_prompter_is_expecting()) << "the keyring was not asked to unlock";

  control.unlock(path, kNewKeyringPassword);
  ASSERT_TRUE(settle([&] { return c.signOutState().get().kind == SignOutState::Kind::signedOut; }));
  EXPECT_TRUE(c.signOutState().get().serverReached);
  EXPECT_FALSE(c.isPaired().get());
  EXPECT_FALSE(store->loadDeviceKey().has_value());
  EXPECT_FALSE(store->loadDeviceTokens().has_value());
  const json::Value state = server.state();
  EXPECT_TRUE(state.asObject().at("devices").asArray().at(0).asObject().at("revoked").asBool());

  // Items changing in the open keyring are no unlock; the next unlock is,
  // and comes after what the changes would have brought.
  EXPECT_EQ(opened, 1);
  store->saveDeviceKey("another key");
  store->deleteAll();
  control.lockDefaultKeyring();
  control.unlock(path, kNewKeyringPassword);
  ASSERT_TRUE(settle([&] { return opened >= 2; }));
  EXPECT_EQ(opened, 2);
}

}  // namespace
}  // namespace bv::test
