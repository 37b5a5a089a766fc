#include "app/model/app/pairing_row.h"

#include <gtest/gtest.h>

#include <functional>

#include "app_model_fixture.h"

namespace bv::test {
namespace {

TEST_F(AppModelTest, ThePairingRowOffersPairingOrUnlockingTheKeyringAndWaitsForWhatIsUnderWay) {
  struct Case {
    const char* name;
    std::function<void(AppModelTest&)> arrange;
    bool paired;
    PairingRow row;
    // As the bar and the tray offer it: nothing while the key is prepared
    // or the exchange runs.
    PairingRow offered;
  };
  const auto lockedKeyring = [](KeyringState state) {
    return [state](AppModelTest& t) {
      t.keyring.set(state);
      t.signInTo("acme");
      t.settle();
    };
  };
  const auto unpairedUnreached = [](bool pairAgain) {
    return [pairAgain](AppModelTest& t) {
      t.model->followSignOut(t.signOutState);
      t.defaults.setBool(std::string("BvMacPairingPrompt.v1.") + kOrigin + "/acme", true);
      t.signInTo("acme");
      t.signOutState.set(SignOutState::signedOut(false));
      if (pairAgain) t.model->pairCurrentWorkspace();
      t.settle();
    };
  };
  const PairingRow running{};
  const auto underWay = [](PairingRow row) {
    row.underWay = true;
    return row;
  };
  // The browser step may never end by itself: pairing again starts over,
  // and Cancel ends it.
  PairingRow approving = pairOffer(true);
  approving.statusLine = std::string(kPairingInBrowserLine);
  approving.second = PairingRow::Offer::cancelPairing;
  approving.retryTitle = "Cancel";
  // The workspace ended this computer's session: the row says why it is not paired.
  Observable<RunnerStatus> runnerStatus(queue, RunnerStatus::idle);
  PairingRow sessionEnded = pairOffer(true);
  sessionEnded.statusLine = std::string(kSessionEndedLine);
  const Case cases[] = {
      {"signed out", [](AppModelTest& t) { t.reachWelcome(); }, false, {}, {}},
      {"paired", [](AppModelTest& t) { t.signInTo("acme"); }, true, {}, {}},
      {"signed in on the setup page", [](AppModelTest& t) { t.load("/setup"); }, false, pairOffer(false),
       pairOffer(false)},
      {"preparing", [](AppModelTest& t) { t.signInTo("acme"); }, false, underWay(pairOffer(true)), running},
      {"approving in the browser",
       [](AppModelTest& t) {
         t.signInTo("acme");
         t.settle();
       },
       false, approving, approving},
      {"exchanging",
       [](AppModelTest& t) {
         t.signInTo("acme");
         t.settle();
         t.model->handleCallbackURL(t.finishCallback("desktop-pair"));
       },
       false, underWay(pairOffer(false)), running},
      {"failed",
       [](AppModelTest& t) {
         t.signInTo("acme");
         t.settle();
         t.model->cancelPairingApproval();
       },
       false, cancelledOffer(), cancelledOffer()},
      {"keyring locked", lockedKeyring(KeyringState::locked), false, unlockOffer(true, kKeyringLockedLine),
       unlockOffer(true, kKeyringLockedLine)},
      {"keyring asked to unlock", lockedKeyring(KeyringState::unlocking), false,
       unlockOffer(false, kKeyringUnlockingLine), unlockOffer(false, kKeyringUnlockingLine)},
      // Not "Not paired", and no pairing over the session it may hold.
      {"keyring not answered yet", lockedKeyring(KeyringState::waiting), false, unlockOffer(false, kKeyringWaitingLine),
       unlockOffer(false, kKeyringWaitingLine)},
      // The runner says so before a sign-in: the window says it all the same.
      {"keyring locked, signed out",
       [](AppModelTest& t) {
         t.keyring.set(KeyringState::locked);
         t.reachWelcome();
         t.settle();
       },
       false, unlockOffer(true, kKeyringLockedLine), unlockOffer(true, kKeyringLockedLine)},
      // Unpaired here, but the server could not be told: the row only
      // offers pairing; the notice of the device still listed says the rest.
      {"unpaired, server unreached", unpairedUnreached(false), false, pairOffer(true), pairOffer(true)},
      {"unpaired, server unreached, pairing again", unpairedUnreached(true), false, approving, approving},
      {"the session ended by the workspace",
       [&runnerStatus](AppModelTest& t) {
         t.model->followRunnerStatus(runnerStatus);
         t.defaults.setBool(std::string("BvMacPairingPrompt.v1.") + kOrigin + "/acme", true);
         t.signInTo("acme");
         runnerStatus.set(RunnerStatus::notPaired);
         t.settle();
       },
       false, sessionEnded, sessionEnded},
  };
  for (const auto& c : cases) {
    keyring.set(KeyringState::available);
    signOutState.set(SignOutState{});
    model = makeModel(kOrigin);
    background.jobs.clear();
    runner->paired = false;
    defaults.remove(std::string("BvMacPairingPrompt.v1.") + kOrigin + "/acme");
    c.arrange(*this);
    EXPECT_EQ(pairingRowFor(*model, c.paired), c.row) << c.name;
    EXPECT_EQ(pairingRowFor(*model, c.paired).offered(), c.offered) << c.name;
  }
}

// The model publishes the row the surfaces follow: current at each change
// of what it is made from, the runner's pairing included.
TEST_F(AppModelTest, TheModelPublishesThePairingRowAsItsStatesAndTheRunnersPairingChange) {
  Observable<bool> paired(queue, false);
  model->followPaired(paired);
  std::vector<PairingRow> heard;
  auto following = model->pairingRow.subscribe([&](const PairingRow& row) { heard.push_back(row); });
  defaults.setBool(std::string("BvMacPairingPrompt.v1.") + kOrigin + "/acme", true);
  signInTo("acme");
  settle();
  EXPECT_EQ(model->pairingRow.get(), pairOffer(true));
  paired.set(true);
  queue.drain();
  EXPECT_FALSE(model->pairingRow.get().visible);
  keyring.set(KeyringState::locked);
  paired.set(false);
  settle();
  EXPECT_EQ(model->pairingRow.get(), unlockOffer(true, kKeyringLockedLine));
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back(), model->pairingRow.get());
  EXPECT_EQ(heard.back(), pairingRowFor(*model, false));
}

TEST_F(AppModelTest, ThePairingRowsButtonPairsOrAsksForTheKeyringAgain) {
  signInTo("acme");
  settle();
  model->cancelPairingApproval();
  performPairingRow(*model, pairingRowFor(*model, false).offer);
  EXPECT_EQ(model->pairingPhase.get(), PairingPhase::preparing());
  EXPECT_EQ(runner->unlocks, 0);

  keyring.set(KeyringState::locked);
  model = makeModel(kOrigin);
  queue.drain();
  performPairingRow(*model, pairingRowFor(*model, false).offer);
  EXPECT_EQ(runner->unlocks, 1);
  // Asked once: while the prompt is open, pressing again asks nothing more.
  keyring.set(KeyringState::unlocking);
  queue.drain();
  model->unlockKeyring();
  EXPECT_EQ(runner->unlocks, 1);
}

}  // namespace
}  // namespace bv::test
