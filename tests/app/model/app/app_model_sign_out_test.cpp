// Signing out waits for the runner to delete this computer's secrets: until
// it has, the app stays signed in and says why.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/model/app/pairing_row.h"
#include "app/model/app/still_listed_notice.h"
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

  // Paired and on a workspace page, then signed out to the end.
  void signInAndOut() {
    runner->paired = true;
    signOutState.set(SignOutState{});
    settle();
    signInTo("acme");
    model->signOut();
    runnerReports(SignOutState::signedOut(true));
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

  // The runner could not tell the server: the notice of the device still
  // listed says so, not the welcome screen.
  runnerReports(SignOutState::signedOut(false));
  EXPECT_EQ(model->phase.get(), Phase::welcome());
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

// A sign-out the last launch left, waiting for the locked keyring: a
// sign-in now would be ended by the unlock, so none starts.
TEST_F(SignOutTest, ASignOutWaitingForTheKeyringStartsNoSignIn) {
  defaults.setBool(AppModel::kSignOutPendingKey, true);
  model = makeModel(kOrigin);
  model->followSignOut(signOutState);
  keyring.set(KeyringState::locked);
  runnerReports(SignOutState::of(Kind::keyringLocked, kLocked));
  reachWelcome();
  model->beginBrowserSignIn();
  settle();
  EXPECT_FALSE(model->awaitingBrowser.get());

  runnerReports(SignOutState::signedOut(true));
  model->beginBrowserSignIn();
  settle();
  EXPECT_TRUE(model->awaitingBrowser.get());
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

  // Done here, but the server was not told: the row offers pairing, not
  // why the unpairing failed.
  runnerReports(SignOutState::signedOut(false));
  EXPECT_EQ(model->phase.get(), Phase::signedIn());
  EXPECT_EQ(pairingRowFor(*model, false).offered().offer, PairingRow::Offer::pair);
  EXPECT_EQ(pairingRowFor(*model, false).offered().failure, std::nullopt);
}

// While the runner says a workspace still lists a device of this computer,
// every surface has the sentence and that workspace's Devices page, in
// every phase; a slug that is no safe path segment names no page.
TEST_F(SignOutTest, ADeviceStillListedNamesItsWorkspacesDevicesPageInEveryPhase) {
  Observable<std::optional<ListedDevice>> listed{queue, std::nullopt};
  std::vector<std::string> dismissed;
  model->followDeviceStillListed(listed, [&](const std::string& slot) { dismissed.push_back(slot); });
  EXPECT_EQ(stillListedNotice(*model), std::nullopt);

  listed.set(listedDevice("acme", kOrigin));
  settle();
  ASSERT_EQ(model->phase.get().kind, Phase::Kind::starting);
  const StillListedNotice expected{std::string(kStillListedLine), "Open Devices Page", page("/w/acme/settings/devices"),
                                   "Dismiss"};
  EXPECT_EQ(stillListedNotice(*model), expected);
  reachWelcome();
  EXPECT_EQ(stillListedNotice(*model), expected);
  runner->paired = true;
  signInTo("other");
  EXPECT_EQ(stillListedNotice(*model), expected) << "the workspace that lists it, not the one on screen";

  model->dismissStillListed();
  EXPECT_EQ(dismissed, std::vector<std::string>{"revoke-1"});

  listed.set(listedDevice("../admin", kOrigin));
  settle();
  EXPECT_EQ(stillListedNotice(*model), std::nullopt);
  listed.set(std::nullopt);
  settle();
  EXPECT_EQ(model->devicesPageURL(), std::nullopt);
  model->dismissStillListed();
  EXPECT_EQ(dismissed.size(), 1u) << "nothing shown, nothing dismissed";
}

// The notice says what the device waits for; another server's device is
// shown with that server's host and Devices page.
TEST_F(SignOutTest, TheStillListedNoticeSaysWhatItWaitsFor) {
  Observable<std::optional<ListedDevice>> listed{queue, std::nullopt};
  model->followDeviceStillListed(listed, [](const std::string&) {});
  const struct {
    ListedBecause because;
    std::string origin;
    std::string line;
    std::string page;
  } cases[] = {
      {ListedBecause::serverAway, kOrigin, std::string(kStillListedLine), page("/w/acme/settings/devices")},
      {ListedBecause::refused, kOrigin,
       "Your workspace still lists this computer among its devices: it didn't let Brivanta remove it. Remove it on "
       "the Devices page, or dismiss this notice to leave it listed.",
       page("/w/acme/settings/devices")},
      {ListedBecause::keyringLocked, kOrigin,
       "Your workspace still lists this computer among its devices: Brivanta removes it once your keyring is "
       "unlocked. You can also remove it on the Devices page.",
       page("/w/acme/settings/devices")},
      {ListedBecause::otherServer, "https://old.example:8443",
       "Your workspace at old.example:8443 still lists this computer among its devices: Brivanta removes it when it "
       "connects to that server again. You can also remove it on the Devices page.",
       "https://old.example:8443/w/acme/settings/devices"},
  };
  for (const auto& c : cases) {
    listed.set(listedDevice("acme", c.origin, c.because));
    settle();
    const auto notice = stillListedNotice(*model);
    ASSERT_TRUE(notice.has_value()) << c.line;
    EXPECT_EQ(notice->line, c.line);
    EXPECT_EQ(notice->devicesPage, c.page);
  }
  listed.set(listedDevice("acme", "file:///etc", ListedBecause::otherServer));
  settle();
  EXPECT_EQ(stillListedNotice(*model), std::nullopt) << "no page of a scheme the browser should not be handed";
}

// The website data's removal is remembered with the sign-out until the view
// has done it: a quit before the view exists, or while it works, leaves it
// for the next start, where it comes before the first page.
TEST_F(SignOutTest, TheWebsiteDataRemovalOutlivesAQuitBeforeTheViewExistsAndPrecedesTheNextFirstPage) {
  struct Case {
    const char* name;
    bool viewExists;
    bool removalEnds;  // the view ends its removal before the quit
  };
  const Case cases[] = {
      {"no view yet", false, false},
      {"view quits while removing", true, false},
      {"view removed it", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    defaults.remove(AppModel::kWebsiteDataRemovalKey);
    defaults.setBool(AppModel::kSignOutPendingKey, true);
    signOutState.set(SignOutState{});
    auto view = std::make_shared<FakeWebView>();
    view->holdRemovals = !c.removalEnds;
    model = makeBareModel(kOrigin);
    if (c.viewExists) model->setWebView(view);
    // The sign-out the last launch left ends before any page.
    model->followSignOut(signOutState);
    runnerReports(SignOutState::signedOut(true));
    ASSERT_EQ(model->phase.get().kind, AppPhase::Kind::welcome);
    EXPECT_FALSE(defaults.contains(AppModel::kSignOutPendingKey));
    EXPECT_EQ(defaults.boolean(AppModel::kWebsiteDataRemovalKey).value_or(false), !c.removalEnds);

    // Quit, and start again: the view's first work is the removal.
    model = makeBareModel(kOrigin);
    auto next = std::make_shared<FakeWebView>();
    model->setWebView(next);
    model->loadInitialWebPageIfNeeded(next, model->initialWebURL());
    const std::vector<std::string> expected =
        c.removalEnds ? std::vector<std::string>{page("/app")} : std::vector<std::string>{"removal", page("/app")};
    EXPECT_EQ(next->work, expected);
    EXPECT_FALSE(defaults.contains(AppModel::kWebsiteDataRemovalKey));
  }
}

TEST_F(SignOutTest, AFailedRemovalStaysRememberedAndOnlyTheLastRemovalClearsTheMark) {
  webView->holdRemovals = true;
  signInAndOut();
  ASSERT_EQ(webView->heldRemovals.size(), 1u);
  webView->heldRemovals[0]("the store is busy");
  EXPECT_TRUE(defaults.boolean(AppModel::kWebsiteDataRemovalKey).value_or(false));

  // Two under way: the first one's end does not speak for the second.
  signInAndOut();
  signInAndOut();
  ASSERT_EQ(webView->heldRemovals.size(), 3u);
  webView->heldRemovals[1](std::nullopt);
  EXPECT_TRUE(defaults.boolean(AppModel::kWebsiteDataRemovalKey).value_or(false));
  webView->heldRemovals[2](std::nullopt);
  EXPECT_FALSE(defaults.contains(AppModel::kWebsiteDataRemovalKey));
}

// What the signed-out session's pages left is forgotten: the next sign-in,
// perhaps someone else's, opens the app page, loads that waited for the
// view are not made, and no workspace's name stays in the settings file.
TEST_F(SignOutTest, SigningOutForgetsTheLastWorkspaceAndThePagesWaitingForTheView) {
  runner->paired = true;
  load("/w/acme/runs/7");
  ASSERT_EQ(defaults.string(AppModel::kLastWorkspaceKey), page("/w/acme/runs/7"));
  // The names the workspaces were known by go too.
  defaults.setString("BvWorkspaceName.v1.acme", "Acme Inc.");
  defaults.setString("BvWorkspaceName.v1.beta", "Beta GmbH");
  model->signOut();
  runnerReports(SignOutState::signedOut(true));
  EXPECT_FALSE(defaults.contains(AppModel::kLastWorkspaceKey));
  EXPECT_EQ(defaults.keysWithPrefix("BvWorkspaceName."), std::vector<std::string>{});
  EXPECT_EQ(model->initialWebURL(), page("/app"));

  signOutState.set(SignOutState{});
  settle();
  model = makeBareModel(kOrigin);
  model->followSignOut(signOutState);
  runner->paired = true;
  model->loadInWebView(WebRequest::page(page("/w/acme/runs/8")));
  model->signOut();
  runnerReports(SignOutState::signedOut(true));
  auto view = std::make_shared<FakeWebView>();
  model->setWebView(view);
  EXPECT_EQ(view->work, std::vector<std::string>{"removal"});
}

// A page still loaded says "signedOut" again after the sign-out, or while
// it runs: no further sign-out starts.
TEST_F(SignOutTest, ThePagesSignedOutWhileSignedOutOrSigningOutDoesNothing) {
  runner->paired = true;
  signInTo("acme");
  model->pageSignedOut();
  EXPECT_EQ(runner->signOuts, 1);
  model->pageSignedOut();
  runnerReports(SignOutState::of(Kind::signingOut));
  model->pageSignedOut();
  EXPECT_EQ(runner->signOuts, 1);

  runnerReports(SignOutState::signedOut(true));
  ASSERT_EQ(model->phase.get(), Phase::welcome());
  model->pageSignedOut();
  settle();
  EXPECT_EQ(runner->signOuts, 1);
  EXPECT_EQ(webView->dataRemovals, 1);

  // Signed in again on the web: the page's sign-out counts.
  runner->paired = true;
  signInTo("acme");
  model->pageSignedOut();
  EXPECT_EQ(runner->signOuts, 2);
}

}  // namespace
}  // namespace bv::test
