// Signing out waits for the runner to delete this computer's secrets: until
// it has, the app stays signed in and says why.
#include <gtest/gtest.h>

#include <string>

#include "app/model/app/pairing_row.h"
#include "app_model_fixture.h"

namespace bv::test {
namespace {

using Phase = AppPhase;
using Kind = SignOutState::Kind;

constexpr const char* kLocked = "Your keyring is locked, so this computer’s key and session couldn't be removed.";

class SignOutTest : public AppModelTest {
 protected:
  SignOutTest() { model->followSignOut(signOutState); }

  void runnerReports(SignOutState state) {
    signOutState.set(std::move(state));
    settle();
  }
};

TEST_F(SignOutTest, ALockedKeyringKeepsTheAppSignedInWithUnlockAndSignOutUntilTheSecretsAreGone) {
  runner->paired = true;
  signInTo("acme");
  model->signOut();
  settle();
  EXPECT_EQ(runner->signOuts, 1);
  EXPECT_EQ(model->phase.get(), Phase::signedIn());
  EXPECT_EQ(model->workspaceSlug.get(), "acme");
  EXPECT_EQ(webView->dataRemovals, 0);

  runnerReports(SignOutState::of(Kind::signingOut));
  keyring.set(KeyringState::locked);
  runnerReports(SignOutState::of(Kind::keyringLocked, kLocked));
  EXPECT_EQ(model->phase.get(), Phase::signedIn());
  const PairingRow row = pairingRowFor(*model, true).offered();
  EXPECT_TRUE(row.visible);
  EXPECT_EQ(row.offer, PairingRow::Offer::unlockKeyring);
  EXPECT_TRUE(row.enabled);
  EXPECT_EQ(row.title, "Unlock…");
  EXPECT_EQ(row.failure, kLocked);
  EXPECT_EQ(row.retryTitle, "Sign out");

  // Nothing pairs anew meanwhile, even once nothing looks paired.
  runner->paired = false;
  keyring.set(KeyringState::available);
  settle();
  model->pairCurrentWorkspace();
  settle();
  EXPECT_EQ(model->pairingPhase.get(), PairingPhase::idle());
  keyring.set(KeyringState::locked);
  settle();

  performPairingRow(*model, row.offer);
  EXPECT_EQ(runner->unlocks, 1);
  model->retrySignOut();
  EXPECT_EQ(runner->signOuts, 2);

  // The runner could not tell the server: the welcome screen says what to do.
  runnerReports(SignOutState::signedOut(false));
  EXPECT_EQ(model->phase.get(), Phase::welcome(AppModel::kSignedOutServerUnreached));
  EXPECT_EQ(model->workspaceSlug.get(), std::nullopt);
  EXPECT_EQ(webView->dataRemovals, 1);
  EXPECT_FALSE(defaults.boolean(AppModel::kSignOutPendingKey).has_value());
}

TEST_F(SignOutTest, ASignOutTheLastLaunchLeftWaitingGoesOnAndEndsOnTheWelcomeScreen) {
  defaults.setBool(AppModel::kSignOutPendingKey, true);
  model = makeModel(kOrigin);
  model->followSignOut(signOutState);
  EXPECT_EQ(runner->signOuts, 1) << "the runner had not taken it up";
  signInTo("acme");
  runnerReports(SignOutState::signedOut(true));
  EXPECT_EQ(model->phase.get(), Phase::welcome());
}

TEST_F(SignOutTest, AnUnpairingThatCannotEndOffersUnpairAgainAndLeavesTheAppSignedIn) {
  runner->paired = true;
  signInTo("acme");
  model->runner().signOut();
  runnerReports(SignOutState::of(Kind::failed, "Couldn't delete this computer’s device key and tokens."));
  const PairingRow row = pairingRowFor(*model, true).offered();
  EXPECT_EQ(row.offer, PairingRow::Offer::retrySignOut);
  EXPECT_EQ(row.title, "Unpair");
  EXPECT_EQ(row.retryTitle, "");
  performPairingRow(*model, row.offer);
  EXPECT_EQ(runner->signOuts, 2);

  // Done here, but the server was not told: the row says where to remove
  // this computer, not why the unpairing failed.
  runnerReports(SignOutState::signedOut(false));
  EXPECT_EQ(model->phase.get(), Phase::signedIn());
  EXPECT_EQ(pairingRowFor(*model, false).offered().offer, PairingRow::Offer::pair);
  EXPECT_EQ(pairingRowFor(*model, false).offered().failure, AppModel::kUnpairedServerUnreached);
}

}  // namespace
}  // namespace bv::test
