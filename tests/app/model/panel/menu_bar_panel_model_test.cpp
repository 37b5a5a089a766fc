/*
 * Tests MenuBarPanelModel, which builds the menu-bar panel's PanelContent from the app model,
 * runner, captures, attention, computer-use and service sources and carries out the panel's
 * presses. Each test starts signed in with a paired slug; content() computes the current content
 * at once, while contentChanges() publishes it through the queue. Presses are routed to the
 * window, web view, runner or services, and tests check the calls those record. Tests in the same
 * file also cover the pure helpers for tray appearance, the tooltip summary and relative time.
 */
#include "app/model/panel/menu_bar_panel_model.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "app/model/app/app_model_fixture.h"
#include "app/model/attention/attention_fakes.h"
#include "app/model/panel/panel_texts.h"
#include "app/model/panel/tray_appearance.h"
#include "panel_fakes.h"

namespace bv::test {
namespace {

// The row id becomes "run-" plus the given id, and the row's second line is always "Acme".
InputRequestItem request(const std::string& id, const std::string& title) {
  return {"run-" + id, id, title, "Acme", {}};
}

class MenuBarPanelModelTest : public AppModelTest {
 protected:
  MenuBarPanelModelTest() {
    background.immediate = true;
    model->pairedWorkspaceSlugProvider = [] { return std::optional<std::string>("acme"); };
    model->phase.set(AppPhase::signedIn());
    // Ties the model's paired state to the runner's observable, so tests can unpair by setting
    // panelRunner.isPaired().
    model->followPaired(panelRunner.isPaired());
  }

  PanelContent content() const { return panel.content(); }

  std::vector<std::string> quickTitles() const {
    std::vector<std::string> out;
    for (const auto& action : content().quickActions) out.push_back(action.title);
    return out;
  }
  // The returned reference points into shown, so it stays valid only until the next quick() call;
  // a kind that is absent throws logic_error and fails the test.
  const PanelQuickAction& quick(PanelQuickAction::Kind kind) {
    shown = content();
    for (const auto& action : shown.quickActions) {
      if (action.kind == kind) return action;
    }
    throw std::logic_error("no such quick action");
  }

  FakePanelRunner panelRunner{queue};
  FakePanelCaptures captures{queue};
  FakeComputerUse computerUse{queue};
  FakePanelServices services{queue};
  std::shared_ptr<CountingFetcher> fetcher = std::make_shared<CountingFetcher>();
  std::shared_ptr<AttentionModel> attention =
      AttentionModel::create(queue, clock, background, std::make_shared<PairedAttentionRunner>(), fetcher);
  MenuBarPanelModel panel{{.queue = queue,
                           .clock = clock,
                           .model = model,
                           .application = application,
                           .runner = panelRunner,
                           .captures = captures,
                           .attention = attention,
                           .computerUse = computerUse,
                           .services = services}};
  // Holds the content that quick() returns references into.
  PanelContent shown;
};

TEST_F(MenuBarPanelModelTest, WithNothingGoingOnThePanelShowsTheQuietSections) {
  services.intakeStatusLines().set({"Pick a window or display to capture."});
  const auto shown = content();
  EXPECT_EQ(shown.activeWork, std::nullopt);
  EXPECT_TRUE(shown.nothingNeedsYou);
  EXPECT_TRUE(shown.needsYou.empty());
  EXPECT_EQ(shown.intakeStatusLines, std::vector<std::string>{"Pick a window or display to capture."});
  // With nothing active, the panel shows four quick actions in this order, with the pause control
  // enabled and four footer buttons.
  EXPECT_EQ(quickTitles(), (std::vector<std::string>{"Quick Capture", "Capture Screen", "Control", "Runs"}));
  EXPECT_EQ(shown.statusText, "Ready");
  EXPECT_EQ(shown.pairedWorkspaceSlug, "acme");
  EXPECT_EQ(shown.pauseButton, (PanelButton{"Pause this computer", "Pause this computer", true}));
  EXPECT_EQ(shown.footer, (std::vector<PanelFooterButton>{
                              {PanelFooterButton::Kind::openBrivanta, {"Open Brivanta", "Open Brivanta", true}},
                              {PanelFooterButton::Kind::settings, {"Settings…", "Settings", true}},
                              {PanelFooterButton::Kind::openInBrowser, {"Open in Browser", "Open in Browser", true}},
                              {PanelFooterButton::Kind::quit, {"Quit Brivanta", "Quit Brivanta", true}},
                          }));
  EXPECT_EQ(panel_text::sectionLabel(panel_text::kNeedsYou), "NEEDS YOU");
  EXPECT_EQ(panel_text::sectionLabel(panel_text::kActiveOnThisMac), "ACTIVE ON THIS COMPUTER");
}

TEST_F(MenuBarPanelModelTest, CapturesComeBeforeRequestsAndAnUntitledCaptureShowsItsOriginTwice) {
  attention->inputRequests.set({request("q1", "Weekly review")});
  captures.staged().set({{"c1", "https://dash.example", ""}, {"c2", "https://crm.example", "Pipeline"}});
  const auto shown = content();
  EXPECT_FALSE(shown.nothingNeedsYou);
  // Captures are listed before input requests. An untitled capture uses its origin as both title
  // and second line, and every review label names the origin, not the title.
  EXPECT_EQ(shown.needsYou,
            (std::vector<PanelRow>{
                {PanelRow::Kind::capture,
                 "c1",
                 "https://dash.example",
                 "https://dash.example",
                 {"Review", "Review capture from https://dash.example", true}},
                {PanelRow::Kind::capture,
                 "c2",
                 "Pipeline",
                 "https://crm.example",
                 {"Review", "Review capture from https://crm.example", true}},
                {PanelRow::Kind::request, "run-q1", "Weekly review", "Acme", {"Open", "Open run Weekly review", true}},
            }));

  // Reviewing presents exactly that capture and also shows the main window.
  panel.reviewCapture("c2");
  EXPECT_EQ(captures.presented, std::vector<std::string>{"c2"});
  EXPECT_EQ(window->presents, 1);
}

TEST_F(MenuBarPanelModelTest, ActiveWorkShowsItsStatusAndAge) {
  // 125 seconds ago renders as "2 min, 5 sec", the two largest units from relativeTime.
  const Date started = clock.now() - std::chrono::seconds(125);
  panelRunner.activeWork().set(
      ActiveWorkSnapshot{"r7", StepKind::weeklyReviewDraft, "Drafting weekly review", started});
  const auto shown = content();
  ASSERT_TRUE(shown.activeWork);
  EXPECT_EQ(*shown.activeWork, (PanelActiveWork{"r7",
                                                "Drafting weekly review",
                                                "2 min, 5 sec",
                                                {"Open", "Open", true},
                                                {"Stop", "Stop active local work", true}}));
  panel.stopActiveWork();
  EXPECT_EQ(panelRunner.cancels, 1);
  panel.openActiveRun();
  ASSERT_EQ(webView->loads.size(), 1u);
  // The run page is built from the snapshot's run id and the paired slug.
  EXPECT_EQ(webView->loads[0].url, page("/w/acme/agent/runs/r7"));
}

TEST_F(MenuBarPanelModelTest, OpeningARunGoesThroughTheAppsLinkAndOnlyForOneSafeSegment) {
  panel.openRun("run 42");
  ASSERT_EQ(webView->loads.size(), 1u);
  // The space in the run id is encoded as %20.
  EXPECT_EQ(webView->loads[0].url, page("/w/acme/agent/runs/run%2042"));
  const int presents = window->presents;
  // An unsafe id loads nothing and does not show the window either.
  for (const char* unsafe : {"", "..", "a/b", "../settings"}) panel.openRun(unsafe);
  EXPECT_EQ(webView->loads.size(), 1u);
  EXPECT_EQ(window->presents, presents);
}

// Capture Screen shows the reason the screen capture publishes, which says
// when the computer is not paired.
TEST_F(MenuBarPanelModelTest, AnUnpairedMacDisablesCaptureScreenAndThePauseSwitch) {
  // Unpaired: Capture Screen is disabled with the reason the screen capture source publishes,
  // Quick Capture stays enabled, and the pause control is disabled.
  panelRunner.isPaired().set(false);
  panelRunner.statusText().set("Not paired");
  panelRunner.pairedWorkspaceSlug().set(std::nullopt);
  services.screenCaptureUnavailable().set("Pair this computer with a workspace to capture the screen.");
  EXPECT_FALSE(quick(PanelQuickAction::Kind::captureScreen).enabled);
  EXPECT_EQ(quick(PanelQuickAction::Kind::captureScreen).unavailableReason,
            "Pair this computer with a workspace to capture the screen.");
  EXPECT_TRUE(quick(PanelQuickAction::Kind::quickCapture).enabled);
  const auto shown = content();
  EXPECT_FALSE(shown.pauseButton.enabled);
  EXPECT_EQ(shown.statusText, "Not paired");
  EXPECT_EQ(shown.pairedWorkspaceSlug, std::nullopt);

  // Both presses are ignored while unpaired, so no service call and no pause happen.
  panel.perform(PanelQuickAction::Kind::captureScreen);
  panel.togglePause();
  EXPECT_TRUE(services.calls.empty());
  EXPECT_EQ(runner->pauses, 0);
  EXPECT_FALSE(model->runnerPaused.get());
}

TEST_F(MenuBarPanelModelTest, AnUnpairedMacCanBePairedAgainAfterAFailureOrASignOutAndShowsTheFailureUntilThen) {
  // This literal uses a typographic apostrophe in "computer’s", and the comparison is byte for
  // byte.
  const std::string keyFailure =
      "Couldn't prepare this computer’s key. Check that your keyring is available and try again.";
  panelRunner.isPaired().set(false);
  signInTo("acme");  // the first visit opens the approval by itself
  queue.drain();
  // While the browser step waits, pairing again starts over and Cancel ends it.
  EXPECT_EQ(content().pairing.retryTitle, "Cancel");
  EXPECT_TRUE(content().pairing.enabled);
  // Pairing again while the browser step waits cancels the first session once and opens a second,
  // leaving the pairing phase at prompting.
  panel.pairThisMac();
  queue.drain();
  EXPECT_EQ(browser.made.size(), 2u);
  EXPECT_EQ(browser.made[0].session->cancels, 1);
  EXPECT_EQ(model->pairingPhase.get(), PairingPhase::prompting());

  model->cancelPairingApproval();
  EXPECT_EQ(content().pairing, cancelledOffer());
  panel.pairThisMac();
  // The failure is cleared as soon as the press happens, before the queue drains.
  EXPECT_EQ(content().pairing.failure, std::nullopt);  // the next attempt clears it
  queue.drain();
  EXPECT_EQ(model->pairingPhase.get(), PairingPhase::prompting());
  EXPECT_EQ(browser.made.size(), 3u);

  // The keyring's prompt was dismissed.
  model->cancelPairingApproval();
  // A failing thumbprint step produces the keyring failure line in a retry offer.
  runner->thumbprintFailure = std::make_exception_ptr(std::runtime_error("prompt dismissed"));
  panel.pairThisMac();
  queue.drain();
  EXPECT_EQ(content().pairing, pairOffer(true, keyFailure));

  // Signed out and in again: the workspace was offered pairing before, so
  // nothing opens by itself, and the row still pairs.
  model->signOut();
  EXPECT_FALSE(content().pairing.visible);
  runner->thumbprintFailure = nullptr;
  signInTo("acme");
  queue.drain();
  EXPECT_EQ(content().pairing, pairOffer(true));
  // After signing in again to a workspace that was offered pairing before, no browser session
  // opens by itself; the count stays at 3 until the press.
  EXPECT_EQ(browser.made.size(), 3u);
  panel.pairThisMac();
  queue.drain();
  ASSERT_EQ(browser.made.size(), 4u);
  EXPECT_EQ(sessionQueryItem("workspace"), "acme");

  // Once the runner reports paired, the pairing row hides.
  panelRunner.isPaired().set(true);
  queue.drain();
  EXPECT_FALSE(content().pairing.visible);
}

TEST_F(MenuBarPanelModelTest, ALockedKeyringIsUnlockedFromThePanelAndNoPairingIsOffered) {
  panelRunner.isPaired().set(false);
  keyring.set(KeyringState::locked);
  queue.drain();
  signInTo("acme");
  queue.drain();
  EXPECT_EQ(content().pairing, unlockOffer(true, kKeyringLockedLine));
  // With the keyring locked, the press asks the runner to unlock, opens no browser, and leaves the
  // pairing phase idle.
  panel.pairThisMac();
  queue.drain();
  EXPECT_EQ(runner->unlocks, 1);
  EXPECT_TRUE(browser.made.empty());
  EXPECT_EQ(model->pairingPhase.get(), PairingPhase::idle());

  keyring.set(KeyringState::unlocking);
  queue.drain();
  // While unlocking, the offer is disabled and shows the unlocking line.
  EXPECT_EQ(content().pairing, unlockOffer(false, kKeyringUnlockingLine));
  // Unlocked, with this computer's pairing inside.
  panelRunner.isPaired().set(true);
  keyring.set(KeyringState::available);
  queue.drain();
  EXPECT_FALSE(content().pairing.visible);
}

TEST_F(MenuBarPanelModelTest, RunsIsEnabledOnlyWhileSignedIn) {
  const std::pair<AppPhase, bool> phases[] = {{AppPhase::signedIn(), true},
                                              {AppPhase::starting(), false},
                                              {AppPhase::welcome(), false},
                                              {AppPhase::finishingSignIn(), false},
                                              {AppPhase::failed("x"), false}};
  for (const auto& [phase, enabled] : phases) {
    model->phase.set(phase);
    // Only the signed-in phase enables Runs.
    EXPECT_EQ(quick(PanelQuickAction::Kind::runs).enabled, enabled) << static_cast<int>(phase.kind);
  }
  model->phase.set(AppPhase::welcome());
  // Pressing Runs while not signed in loads nothing, so the press checks the phase itself, not
  // only the enabled flag.
  panel.perform(PanelQuickAction::Kind::runs);
  EXPECT_TRUE(webView->loads.empty());
  model->phase.set(AppPhase::signedIn());
  panel.perform(PanelQuickAction::Kind::runs);
  ASSERT_EQ(webView->loads.size(), 1u);
  EXPECT_EQ(webView->loads[0].url, page("/w/acme/agent/runs"));
}

TEST_F(MenuBarPanelModelTest, TheComputerUseButtonReadsArmedOnlyWhileArmed) {
  EXPECT_EQ(quick(PanelQuickAction::Kind::computerUse).title, "Control");
  EXPECT_FALSE(quick(PanelQuickAction::Kind::computerUse).armed);
  computerUse.isArmed().set(true);
  EXPECT_EQ(quick(PanelQuickAction::Kind::computerUse).title, "Armed");
  EXPECT_TRUE(quick(PanelQuickAction::Kind::computerUse).armed);
  computerUse.isArmed().set(false);
  EXPECT_EQ(quick(PanelQuickAction::Kind::computerUse).title, "Control");
  // Control opens the computer-use view once; Quick Capture and Capture Screen each go to
  // services, recorded in press order.
  panel.perform(PanelQuickAction::Kind::computerUse);
  panel.perform(PanelQuickAction::Kind::quickCapture);
  panel.perform(PanelQuickAction::Kind::captureScreen);
  EXPECT_EQ(computerUse.shows, 1);
  EXPECT_EQ(services.calls, (std::vector<std::string>{"quickCapture", "screenCapture"}));
}

// A desktop where no capture can be taken: the button says why before it
// is pressed, and a press does nothing.
TEST_F(MenuBarPanelModelTest, CaptureScreenSaysWhyWhenTheDesktopCannotCapture) {
  EXPECT_TRUE(quick(PanelQuickAction::Kind::captureScreen).enabled);
  // An empty reason means capture is available.
  EXPECT_EQ(quick(PanelQuickAction::Kind::captureScreen).unavailableReason, "");
  services.screenCaptureUnavailable().set("No Screenshot portal.");
  EXPECT_FALSE(quick(PanelQuickAction::Kind::captureScreen).enabled);
  EXPECT_EQ(quick(PanelQuickAction::Kind::captureScreen).unavailableReason, "No Screenshot portal.");
  panel.perform(PanelQuickAction::Kind::captureScreen);
  EXPECT_TRUE(services.calls.empty());
}

TEST_F(MenuBarPanelModelTest, ThePauseSwitchFlipsAtOnceAndDrivesTheRunner) {
  // The title flips on the call itself without a drain; the first press pauses, and the second
  // resumes.
  panel.togglePause();
  EXPECT_EQ(runner->pauses, 1);
  EXPECT_EQ(content().pauseButton.title, "Resume this computer");
  EXPECT_EQ(content().pauseButton.accessibilityLabel, "Resume this computer");
  panel.togglePause();
  EXPECT_EQ(runner->resumes, 1);
  EXPECT_EQ(content().pauseButton.title, "Pause this computer");
}

// Live as after a restart: while a sign-out waits, the button is off and
// says why, and nothing is paused or resumed in this computer's name.
TEST_F(MenuBarPanelModelTest, WhileASignOutWaitsThePauseButtonIsOffAndSaysWhy) {
  Observable<SignOutState> signOut(queue, SignOutState{});
  model->followSignOut(signOut);
  EXPECT_TRUE(content().pauseButton.enabled);
  EXPECT_EQ(content().pauseUnavailableReason, "");
  // Each waiting state, including failed, disables pause with the model's fixed reason, and a
  // toggle changes neither the runner nor the paused flag.
  for (const auto& waiting : {SignOutState::of(SignOutState::Kind::signingOut),
                              SignOutState::of(SignOutState::Kind::keyringLocked, "Unlock it."),
                              SignOutState::of(SignOutState::Kind::failed, "Sign out again.")}) {
    signOut.set(waiting);
    queue.drain();
    EXPECT_FALSE(content().pauseButton.enabled);
    EXPECT_EQ(content().pauseUnavailableReason, AppModel::kPauseWaitsForSignOut);
    panel.togglePause();
    EXPECT_EQ(runner->pauses, 0);
    EXPECT_FALSE(model->runnerPaused.get());
  }
}

TEST_F(MenuBarPanelModelTest, FooterButtons) {
  int pausesAtTerminate = -1;
  // Recording the pause count inside onTerminate shows that Quit pauses the runner before it
  // terminates.
  services.onTerminate = [&] { pausesAtTerminate = runner->pauses; };
  panel.perform(PanelFooterButton::Kind::openBrivanta);
  EXPECT_EQ(window->presents, 1);
  panel.perform(PanelFooterButton::Kind::settings);
  EXPECT_EQ(application.settingsShown, 1);
  // Open in Browser sends the app page to services as an "open" call, and Quit follows as
  // "terminate".
  panel.perform(PanelFooterButton::Kind::openInBrowser);
  panel.perform(PanelFooterButton::Kind::quit);
  EXPECT_EQ(services.calls, (std::vector<std::string>{"open " + page("/app"), "terminate"}));
  EXPECT_EQ(pausesAtTerminate, 1);
}

TEST_F(MenuBarPanelModelTest, ShowingThePanelFetchesEvenRightAfterAFetch) {
  attention->refresh();
  queue.drain();
  // Showing the panel fetches even right after a refresh, giving two fetches, not one.
  panel.panelShown();
  queue.drain();
  EXPECT_EQ(fetcher->fetches, 2);
}

TEST_F(MenuBarPanelModelTest, TheTintIsTheThemesWhenItIsAColour) {
  // A tint is accepted only as '#' followed by exactly six hex digits, in either case; a missing
  // '#', five digits, a non-hex character, an empty string or none each give nullopt.
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {"#1a2b3c", "#1a2b3c"},   {"#ABCDEF", "#ABCDEF"},   {std::nullopt, std::nullopt},
      {"1a2b3c", std::nullopt}, {"#1a2b3", std::nullopt}, {"#1a2b3g", std::nullopt},
      {"", std::nullopt}};
  for (const auto& [hex, tint] : cases) {
    services.tintHex().set(hex);
    EXPECT_EQ(content().tintHex, tint) << hex.value_or("none");
  }
}

TEST_F(MenuBarPanelModelTest, ChangesThatComeTogetherGiveOneNotice) {
  int notices = 0;
  auto observation = panel.contentChanges().subscribe([&](const PanelContent&) { ++notices; });
  // The content current on subscribing arrives first; only later ones are changes.
  queue.drain();
  // Resets the count after the first delivery, which is the content current when the subscription
  // was made.
  notices = 0;
  captures.staged().set({{"c1", "https://dash.example", "t"}});
  attention->inputRequests.set({request("q1", "Weekly review")});
  model->runnerPaused.set(true);
  // Three changes made before one drain come out as a single notice.
  queue.drain();
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(panel.contentChanges().get(), panel.content());
  // After cancel, later changes no longer reach this subscriber.
  observation.cancel();
  panelRunner.statusText().set("Paused on this computer");
  queue.drain();
  EXPECT_EQ(notices, 1);
}

TEST(TrayAppearanceTest, TheCountGoesBesideTheSymbolsIconAndTheTooltipSaysWhatItCounts) {
  const std::string needs = panel_text::needsYouSummary(3, 2);
  EXPECT_EQ(needs, "3 captures to review \u00B7 2 runs wait for your input");
  // A count puts "(count)" after the title and is also returned as the last field, and the symbol
  // name is mapped to an icon name.
  EXPECT_EQ(trayAppearance("5", "circle.grid.2x2.fill", needs),
            (TrayAppearance{"Brivanta (5)", "view-app-grid-symbolic", "Brivanta", needs, "5"}));
  EXPECT_EQ(trayAppearance(std::nullopt, "sparkle", ""),
            (TrayAppearance{"Brivanta", "starred-symbolic", "Brivanta", "", ""}));
  // A symbol with no mapping falls back to the app's own icon name.
  EXPECT_EQ(trayAppearance(std::nullopt, "no.such.symbol", "").iconName, "com.brivanta.mac");
}

TEST(PanelTextTest, TheTooltipCountsEachKindInItsOwnWords) {
  // Each kind is singular or plural by its count and left out at zero, the two are joined with a
  // middle dot, and both zero gives an empty string.
  const std::tuple<std::size_t, std::size_t, const char*> cases[] = {
      {0, 0, ""},
      {1, 0, "1 capture to review"},
      {0, 1, "1 run waits for your input"},
      {2, 0, "2 captures to review"},
      {1, 12, "1 capture to review \u00B7 12 runs wait for your input"},
  };
  for (const auto& [staged, requests, expected] : cases) {
    EXPECT_EQ(panel_text::needsYouSummary(staged, requests), expected) << staged << " " << requests;
  }
}

TEST(PanelTextTest, RelativeTimeInTheTwoLargestUnits) {
  // Setting now 400 days after the start of Date keeps every subtraction in the table, up to two
  // days and four hours, from going below it.
  const Date now = Date{} + std::chrono::hours(24 * 400);
  // Under a minute shows only seconds; otherwise the two largest units are shown, such as 7380
  // seconds as "2 hr, 3 min". A time in the future shows "0 sec".
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0 sec"},          {59, "59 sec"},        {60, "1 min, 0 sec"},   {3599, "59 min, 59 sec"},
      {3600, "1 hr, 0 min"}, {7380, "2 hr, 3 min"}, {86400, "1 day, 0 hr"}, {2 * 86400 + 4 * 3600, "2 days, 4 hr"},
      {-30, "0 sec"}};
  for (const auto& [seconds, text] : cases) {
    EXPECT_EQ(panel_text::relativeTime(now - std::chrono::seconds(seconds), now), text) << seconds;
  }
}

// While a workspace still lists a device of this computer, the panel says so
// with the button to that workspace's Devices page, signed in or not, and
// follows the runner as it changes.
TEST_F(MenuBarPanelModelTest, ADeviceStillListedShowsWithItsDevicesPageUntilRevoked) {
  Observable<std::optional<ListedDevice>> listed{queue, std::nullopt};
  model->followDeviceStillListed(listed, [](const std::string&) {});
  // An open subscription is kept while the test reads contentChanges().get() and is cancelled at
  // the end.
  auto observation = panel.contentChanges().subscribe([](const PanelContent&) {});
  EXPECT_EQ(content().stillListed, std::nullopt);
  listed.set(listedDevice("acme", kOrigin));
  // The still-listed line stays in the welcome phase too, not only while signed in.
  model->phase.set(AppPhase::welcome());
  queue.drain();
  ASSERT_TRUE(panel.contentChanges().get().stillListed.has_value());
  EXPECT_EQ(panel.contentChanges().get().stillListed->line, kStillListedLine);
  panel.openDevicesPage();
  // The button opens the Devices page of the listed device's workspace through services.
  EXPECT_EQ(services.calls.back(), "open " + page("/w/acme/settings/devices"));

  listed.set(std::nullopt);
  queue.drain();
  EXPECT_EQ(panel.contentChanges().get().stillListed, std::nullopt);
  const std::size_t calls = services.calls.size();
  // Once the device is no longer listed, the press makes no call.
  panel.openDevicesPage();
  EXPECT_EQ(services.calls.size(), calls);
  observation.cancel();
}

}  // namespace
}  // namespace bv::test
