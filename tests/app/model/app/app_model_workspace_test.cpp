/*
 * Exercises AppModel's workspace session with a paired runner. It covers which slug is current, a
 * workspace page that finishes before the runner's saved session is read, the Mac setup wizard,
 * what sign-out clears, opening workspace paths, queries and deep links, showing and closing the
 * main window, theme scripts and the pause switch. Results are read from the fixture's fakes:
 * requests in webView->loads, window presents and hides, application counters and defaults keys.
 * Tests that rebuild the model or post work drain the main queue before checking.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app_model_fixture.h"

namespace bv::test {
namespace {

using Phase = AppModel::Phase;
using ActivationPolicy = ApplicationShell::ActivationPolicy;

class WorkspaceSessionTest : public AppModelTest {
 protected:
  // Paired by default, so entering a workspace does not start pairing. Tests about unpaired
  // computers set it to false.
  WorkspaceSessionTest() { runner->paired = true; }
};

TEST_F(WorkspaceSessionTest, CurrentSlugComesFromTheWorkspacePageOnScreen) {
  signInTo("acme");
  struct Case {
    std::optional<std::string> url;
    std::optional<std::string> slug;
  };
  const Case cases[] = {
      {page("/w/beta/tasks"), "beta"},
      {page("/w/"), std::nullopt},
      {page("/w"), "acme"},
      {page("/settings"), "acme"},
      {"https://docs.example/w/gamma", "acme"},
      {std::nullopt, "acme"},
  };
  for (const auto& c : cases) {
    webView->currentURL = c.url;
    EXPECT_EQ(model->currentWorkspaceSlug(), c.slug) << c.url.value_or("no page");
  }
  model->setWebView({});
  EXPECT_EQ(model->currentWorkspaceSlug(), "acme");
}

// The runner reads the saved session off the main thread while the window
// comes up. A workspace page that finishes first keeps "Opening Brivanta"
// until the session is read: a paired computer must not be offered pairing while
// its tokens load. Then the page counts, unless another began to answer.
TEST_F(WorkspaceSessionTest, AWorkspacePageThatFinishesBeforeTheSavedSessionWaitsForIt) {
  struct Case {
    bool paired;
    bool anotherPageAnswers;
    // The session stays behind a locked keyring: neither paired nor not.
    bool keyringLocked;
    Phase phase;
    PairingPhase::Kind pairing;
    bool showMacSetup;
  };
  // Unpaired once the session is read, the page signs in, pairing starts preparing and the wizard
  // shows. If another page began to answer, the phase stays starting. A locked keyring signs in
  // but starts no pairing and shows no wizard.
  const Case cases[] = {
      {true, false, false, Phase::signedIn(), PairingPhase::Kind::idle, false},
      {false, false, false, Phase::signedIn(), PairingPhase::Kind::preparing, true},
      {true, true, false, Phase::starting(), PairingPhase::Kind::idle, false},
      {false, false, true, Phase::signedIn(), PairingPhase::Kind::idle, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "paired " << c.paired << ", another page " << c.anotherPageAnswers
                                    << ", keyring locked " << c.keyringLocked);
    keyring.set(KeyringState::available);
    model = makeModel(kOrigin);
    // Unpaired while the session is unread, so a decision made too early would offer pairing.
    runner->paired = false;
    // Setting this to true stands for the runner finishing its read of the saved session.
    Observable<bool> restored(queue, false);
    model->followRunnerSession(restored);
    // From the start: reading the session may show the keyring's prompt.
    EXPECT_TRUE(model->awaitingKeyring.get());
    load("/w/acme/chat");
    queue.drain();
    EXPECT_EQ(model->phase.get(), Phase::starting());
    EXPECT_EQ(model->pairingPhase.get().kind, PairingPhase::Kind::idle);
    EXPECT_FALSE(model->showMacSetup.get());
    // The server answered; the screen says what it waits for.
    EXPECT_TRUE(model->awaitingKeyring.get());

    // A newer main-frame response means the finished /w/acme/chat no longer speaks for the view,
    // so the phase stays starting after the session is read.
    if (c.anotherPageAnswers) model->mainFrameResponse(page("/w/acme/runs"), 200);
    runner->paired = c.paired;
    if (c.keyringLocked) keyring.set(KeyringState::locked);
    restored.set(true);
    queue.drain();
    EXPECT_EQ(model->phase.get(), c.phase);
    EXPECT_EQ(model->pairingPhase.get().kind, c.pairing);
    EXPECT_EQ(model->showMacSetup.get(), c.showMacSetup);
    EXPECT_FALSE(model->awaitingKeyring.get());
  }
}

TEST_F(WorkspaceSessionTest, LocationChangesFollowTheWorkspaceWithoutTouchingThePhase) {
  // A location change sets the slug and the handoff activity but never the phase. A slugless or
  // off-origin page clears both.
  model->didChangeLocation(page("/w/acme"));
  EXPECT_EQ(model->workspaceSlug.get(), "acme");
  EXPECT_EQ(model->phase.get(), Phase::starting());
  EXPECT_EQ(model->handoff().activity()->webpageURL, page("/w/acme"));

  model->didChangeLocation(page("/w/"));
  EXPECT_EQ(model->workspaceSlug.get(), std::nullopt);
  model->didChangeLocation("https://docs.example/w/beta");
  EXPECT_EQ(model->workspaceSlug.get(), std::nullopt);
  EXPECT_FALSE(model->handoff().activity());

  // Signed in, a new workspace is entered: a paired computer hides the wizard.
  signInTo("acme");
  model->openMacSetup();
  model->didChangeLocation(page("/w/beta/runs"));
  EXPECT_EQ(model->workspaceSlug.get(), "beta");
  EXPECT_FALSE(model->showMacSetup.get());
}

TEST_F(WorkspaceSessionTest, SetupWizardOpensForTheCurrentWorkspaceAndCompletes) {
  // Before signing in, opening the wizard does nothing.
  model->openMacSetup();  // not signed in
  EXPECT_FALSE(model->showMacSetup.get());

  signInTo("acme");
  webView->currentURL = page("/w/beta");
  // The wizard takes the slug from the page on screen, beta here, not the acme it signed in with,
  // and presents the window.
  model->openMacSetup();
  EXPECT_TRUE(model->showMacSetup.get());
  EXPECT_EQ(model->workspaceSlug.get(), "beta");
  EXPECT_EQ(window->presents, 1);

  // Completion marks the guide and prompt keys for beta only.
  model->completeMacSetup();
  EXPECT_FALSE(model->showMacSetup.get());
  EXPECT_TRUE(guideKey("beta"));
  EXPECT_TRUE(promptKey("beta"));
  EXPECT_FALSE(guideKey("acme"));
}

TEST_F(WorkspaceSessionTest, SignOutEndsTheSessionAndClearsWebsiteData) {
  // The runs the settings and the sheet list came from the workspace.
  struct ForgettingInbox final : CaptureInbox {
    explicit ForgettingInbox(MainQueue& queue) : runs(queue, {}), failed(queue, false) {}
    Observable<std::vector<InputRequestItem>>& targets() override { return runs; }
    Observable<bool>& targetsLoadFailed() override { return failed; }
    void loadTargets() override {}
    void forgetTargets() override { runs.set({}); }
    Observable<std::vector<InputRequestItem>> runs;
    Observable<bool> failed;
  };
  auto inbox = std::make_shared<ForgettingInbox>(queue);
  inbox->runs.set({InputRequestItem{"run-1", "ir-1", "Week 18 review", "Acme", CapturePurpose::weeklyReviewMetrics}});
  captureInbox = inbox;
  model = makeModel(kOrigin);
  runner->paired = false;
  reachWelcome();
  model->beginBrowserSignIn();
  runner->paired = true;
  load("/w/acme/tasks");  // signed in while the browser flow was still open
  model->openMacSetup();

  model->signOut();
  EXPECT_EQ(runner->signOuts, 1);
  EXPECT_EQ(model->phase.get(), Phase::welcome());
  EXPECT_EQ(model->pairingPhase.get(), PairingPhase::idle());
  EXPECT_EQ(model->workspaceSlug.get(), std::nullopt);
  EXPECT_FALSE(model->showMacSetup.get());
  EXPECT_FALSE(model->awaitingBrowser.get());
  EXPECT_FALSE(model->validator().pending);
  EXPECT_EQ(browser.made[0].session->cancels, 1);
  EXPECT_EQ(webView->dataRemovals, 1);
  EXPECT_FALSE(model->handoff().activity());
  EXPECT_TRUE(inbox->runs.get().empty());
  // The next sign-in, perhaps someone else's, does not reopen this session's page.
  EXPECT_FALSE(defaults.contains("BvLastWorkspaceURL.v1"));
}

TEST_F(WorkspaceSessionTest, SignOutInEveryPairingPhaseButExchanging) {
  runner->paired = false;
  // Unpaired, entering a workspace starts pairing in the preparing phase.
  signInTo("acme");  // preparing
  model->signOut();
  EXPECT_EQ(model->pairingPhase.get(), PairingPhase::idle());
  EXPECT_EQ(model->phase.get(), Phase::welcome());
  // After the drain, the preparation finds the model signed out and creates no browser session.
  queue.drain();  // the preparation finds it signed out
  EXPECT_TRUE(browser.made.empty());
}

TEST_F(WorkspaceSessionTest, WorkspacePathsPreferThePairedWorkspace) {
  signInTo("acme");
  model->openWorkspacePath("/agent/runs");
  // A paired slug, when the provider gives one, wins over the workspace on screen.
  model->pairedWorkspaceSlugProvider = [] { return std::optional<std::string>("paired"); };
  model->openWorkspacePath("/agent/runs");
  model->pairedWorkspaceSlugProvider = [] { return std::optional<std::string>(".."); };
  // ".." is no usable slug, so nothing loads, but the window is still presented. That makes 3
  // presents for 3 calls, and 2 badge clears, as many as pages loaded.
  model->openWorkspacePath("/agent/runs");  // no such page: only the window
  EXPECT_EQ(webView->loads, (std::vector<WebRequest>{WebRequest::page(page("/w/acme/agent/runs")),
                                                     WebRequest::page(page("/w/paired/agent/runs"))}));
  EXPECT_EQ(window->presents, 3);
  EXPECT_EQ(application.badgeClears, 2);
}

TEST_F(WorkspaceSessionTest, WorkspaceQueriesUseThePageOnScreen) {
  // With no workspace, nothing loads, yet the window is presented.
  model->openWorkspaceQuery("/tasks", {{"ask", "x"}});  // no workspace yet
  EXPECT_TRUE(webView->loads.empty());
  EXPECT_EQ(window->presents, 1);

  signInTo("acme");
  model->pairedWorkspaceSlugProvider = [] { return std::optional<std::string>("paired"); };
  model->openWorkspaceQuery("/tasks", {});
  // Queries use the slug on screen, not the paired one, and values are percent-encoded: space
  // becomes %20, & becomes %26 and ? becomes %3F.
  model->openWorkspaceQuery("/tasks", {{"ask", "Call Ana & Bo?"}, {"source", "quick capture"}});
  EXPECT_EQ(webView->loads,
            (std::vector<WebRequest>{
                WebRequest::page(page("/w/acme/tasks")),
                WebRequest::page(page("/w/acme/tasks?ask=Call%20Ana%20%26%20Bo%3F&source=quick%20capture"))}));
}

TEST_F(WorkspaceSessionTest, DeepLinksOpenTheirPages) {
  signInTo("acme");
  struct Case {
    std::string url;
    bool handled;
    std::optional<std::string> loaded;
  };
  const Case cases[] = {
      {"com.brivanta.mac://run/r-1", true, page("/w/acme/agent/runs/r-1")},
      {"com.brivanta.mac://w/beta/agent/runs/r 2", false, std::nullopt},
      {"com.brivanta.mac://w/beta/agent/runs/r%202", true, page("/w/beta/agent/runs/r%202")},
      {"com.brivanta.mac://w/be%25ta", true, page("/w/be%25ta")},
      {"com.brivanta.mac://capture", true, std::nullopt},
      {"com.brivanta.mac://desktop-auth/finish?code=c&state=s", false, std::nullopt},
      {"https://brivanta.example/w/acme", false, std::nullopt},
  };
  for (const auto& c : cases) {
    webView->loads.clear();
    const int presents = window->presents;
    EXPECT_EQ(model->openDeepLink(c.url), c.handled) << c.url;
    if (c.loaded) {
      EXPECT_EQ(webView->loads, std::vector<WebRequest>{WebRequest::page(*c.loaded)}) << c.url;
    } else {
      EXPECT_TRUE(webView->loads.empty()) << c.url;
    }
    EXPECT_EQ(window->presents > presents, c.handled) << c.url;
  }

  EXPECT_TRUE(model->openDeepLink("com.brivanta.mac://settings"));
  EXPECT_EQ(application.settingsShown, 1);

  // A run link without any workspace still shows the window.
  model->signOut();
  webView->currentURL.reset();
  webView->loads.clear();
  // Handled and presented even with no workspace to load it in.
  EXPECT_TRUE(model->openDeepLink("com.brivanta.mac://run/r-1"));
  EXPECT_TRUE(webView->loads.empty());
}

TEST_F(WorkspaceSessionTest, ALinkThatStartsTheAppIsFollowedOnceTheSessionIsReady) {
  struct Case {
    const char* name;
    std::string link;
    std::function<void(WorkspaceSessionTest&)> sessionReady;
  };
  const Case cases[] = {
      {"a page, the saved workspace restored", "com.brivanta.mac://w/acme/agent/runs/r77",
       [](WorkspaceSessionTest& t) { t.signInTo("acme"); }},
      {"a run, the saved workspace restored", "com.brivanta.mac://run/r77",
       [](WorkspaceSessionTest& t) { t.signInTo("acme"); }},
      {"a page, signed in through the browser first", "com.brivanta.mac://w/acme/agent/runs/r77",
       [](WorkspaceSessionTest& t) {
         t.reachWelcome();
         t.signInTo("acme");
       }},
  };
  for (const auto& c : cases) {
    model = makeModel(kOrigin);
    webView->currentURL.reset();
    webView->loads.clear();
    // A cold start: the first page is asked for, and the link comes before it has loaded.
    model->loadInitialWebPageIfNeeded(webView, model->initialWebURL());
    const int presents = window->presents;
    EXPECT_TRUE(model->openDeepLink(c.link)) << c.name;
    EXPECT_GT(window->presents, presents) << c.name;
    // The link is held: the only request so far is the first page.
    EXPECT_EQ(webView->loads.size(), 1u) << c.name;

    c.sessionReady(*this);
    EXPECT_EQ(webView->loads.back(), WebRequest::page(page("/w/acme/agent/runs/r77"))) << c.name;
    // Followed once: later pages do not bring it back.
    const auto loads = webView->loads.size();
    // Neither the same page nor another workspace replays the held link.
    load("/w/acme/agent/runs/r77");
    signInTo("beta");
    EXPECT_EQ(webView->loads.size(), loads) << c.name;
  }
}

TEST_F(WorkspaceSessionTest, ShowingTheWindowActivatesTwice) {
  // Showing the window switches to the regular policy, presents and activates once now and once
  // more when the queue drains.
  model->showMainWindow();
  EXPECT_EQ(application.policies, std::vector<ActivationPolicy>{ActivationPolicy::regular});
  EXPECT_EQ(window->presents, 1);
  EXPECT_EQ(application.activations, 1);
  queue.drain();
  EXPECT_EQ(application.activations, 2);

  auto found = std::make_shared<FakeWindow>();
  application.windows["main"] = found;
  // With no main window set, the model falls back to the application's window registered as
  // "main".
  model->setMainWindow({});
  model->showMainWindow();
  EXPECT_EQ(found->presents, 1);
}

TEST_F(WorkspaceSessionTest, ClosingTheMainWindowHidesIt) {
  // Closing is refused and the window is hidden instead, with the app switched to the accessory
  // policy.
  EXPECT_FALSE(model->windowDelegate().windowShouldClose());
  EXPECT_EQ(window->hides, 1);
  EXPECT_EQ(application.policies, std::vector<ActivationPolicy>{ActivationPolicy::accessory});

  auto delegate = model->windowDelegate();
  model.reset();
  // The copied delegate outlives the model and then does nothing, so no second hide happens.
  EXPECT_FALSE(delegate.windowShouldClose());  // the model is gone: nothing happens
  EXPECT_EQ(window->hides, 1);
}

TEST_F(WorkspaceSessionTest, ThemeCommandsReachThePage) {
  model->setThemePalette(ThemePaletteID::glacier);
  model->setThemePalette(ThemePaletteID::defaultPalette);
  model->setThemeMode(ThemeModePreference::dark);
  EXPECT_EQ(webView->scripts, (std::vector<std::string>{"window.brivantaAppearance?.setPalette('glacier')",
                                                        "window.brivantaAppearance?.setPalette('default')",
                                                        "window.brivantaAppearance?.setMode('dark')"}));
  // Palette commands only run scripts, while the mode is also saved, once per setMode call.
  EXPECT_EQ(theme.savedModes, std::vector<ThemeModePreference>{ThemeModePreference::dark});

  model->setWebView({});
  model->setThemePalette(ThemePaletteID::grove);
  model->setThemeMode(ThemeModePreference::system);
  // Without a view no script runs, but the mode is still saved.
  EXPECT_EQ(webView->scripts.size(), 3u);
  EXPECT_EQ(theme.savedModes.back(), ThemeModePreference::system);
}

}  // namespace
}  // namespace bv::test

namespace bv::test {
namespace {

// The pause switches follow the runner: paused from a view, then unpaired or
// signed out, the switch no longer says paused, and a new pairing (which
// starts the runner unpaused) leaves it off.
TEST_F(WorkspaceSessionTest, ThePauseSwitchFollowsTheRunnersOwnState) {
  Observable<RunnerStatus> status(queue, RunnerStatus::idle);
  model->followRunnerStatus(status);
  queue.drain();
  EXPECT_FALSE(model->runnerPaused.get());

  model->runnerPaused.set(true);  // a view paused it
  status.set(RunnerStatus::paused);
  queue.drain();
  EXPECT_TRUE(model->runnerPaused.get());

  // Each of these statuses clears the switch even though a view had set it.
  for (RunnerStatus next : {RunnerStatus::notPaired, RunnerStatus::idle, RunnerStatus::working}) {
    status.set(next);
    queue.drain();
    EXPECT_FALSE(model->runnerPaused.get()) << static_cast<int>(next);
  }
}

}  // namespace
}  // namespace bv::test
