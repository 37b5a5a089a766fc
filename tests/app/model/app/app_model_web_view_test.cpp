/*
 * Drives an AppModel through the events a web view reports (main-frame responses and finished
 * loads, location changes, navigation failures, session expiry, content-process crashes, progress)
 * and checks the phase, the workspace slug, the saved last-workspace URL and the requests that
 * reach the fake view. The fixture's defaults, clock and fake view outlive each model, so the
 * table-driven tests rebuild the model with makeModel(kOrigin) per case and first clear
 * webView->loads or set the saved URL. This keeps one case's requests and saved pages out of the
 * next.
 */
#include <gtest/gtest.h>

#include <functional>

#include "app_model_fixture.h"

namespace bv::test {
namespace {

using Phase = AppModel::Phase;

class WebViewEventsTest : public AppModelTest {
 public:
  WebViewEventsTest() { runner->paired = true; }  // no pairing to get in the way
};

TEST_F(WebViewEventsTest, FinishedLoadsDecideThePhaseFromStarting) {
  struct Case {
    const char* name;
    std::string responseURL;
    std::int64_t status;
    std::string finishedURL;
    Phase phase;
    std::optional<std::string> slug;
  };
  // The response is reported before the finish, and the two must match. In "other answer" the 200
  // was for /w/beta but /w/acme finished, so nothing signs in and the model lands on welcome. In
  // "fragment", /w/acme#inbox still matches the /w/acme response. "workspace root" signs in but
  // names no slug, and a page off kOrigin leaves the phase at starting.
  const Case cases[] = {
      {"workspace", page("/w/acme/tasks"), 200, page("/w/acme/tasks"), Phase::signedIn(), "acme"},
      {"fragment", page("/w/acme"), 200, page("/w/acme#inbox"), Phase::signedIn(), "acme"},
      {"workspace root", page("/w/"), 200, page("/w/"), Phase::signedIn(), std::nullopt},
      {"not found", page("/w/acme"), 404, page("/w/acme"), Phase::welcome(), std::nullopt},
      {"server error", page("/w/acme"), 500, page("/w/acme"), Phase::welcome(), std::nullopt},
      {"other answer", page("/w/beta"), 200, page("/w/acme"), Phase::welcome(), std::nullopt},
      {"setup", page("/setup/team"), 200, page("/setup/team"), Phase::signedIn(), std::nullopt},
      {"app page", page("/app"), 200, page("/app"), Phase::welcome(), std::nullopt},
      {"sign-in failed", page("/desktop/sign-in/failed"), 200, page("/desktop/sign-in/failed"),
       Phase::welcome("Sign-in didn't complete. Try again."), std::nullopt},
      {"other origin", "https://docs.example/w/acme", 200, "https://docs.example/w/acme", Phase::starting(),
       std::nullopt},
  };
  // A new model for each case, so every case is decided from the starting phase.
  for (const auto& c : cases) {
    model = makeModel(kOrigin);
    model->mainFrameResponse(c.responseURL, c.status);
    model->didFinishMainFrame(c.finishedURL);
    EXPECT_EQ(model->phase.get(), c.phase) << c.name;
    EXPECT_EQ(model->workspaceSlug.get(), c.slug) << c.name;
  }
}

// Entering a workspace only happens when the slug differs from the one already entered, and
// entering it is what hides the wizard for a paired computer.
TEST_F(WebViewEventsTest, OnlyAChangedWorkspaceIsEnteredAgain) {
  runner->paired = true;
  signInTo("acme");
  model->openMacSetup();
  ASSERT_TRUE(model->showMacSetup.get());

  signInTo("acme");  // the same workspace: not entered again, the wizard stays
  EXPECT_TRUE(model->showMacSetup.get());
  signInTo("beta");  // another one: entered, and a paired computer hides the wizard
  EXPECT_FALSE(model->showMacSetup.get());
  EXPECT_EQ(model->workspaceSlug.get(), "beta");
}

TEST_F(WebViewEventsTest, TheLastWorkspaceIsRememberedWithoutQueryOrFragment) {
  load("/w/acme/tasks?ask=my+private+note#top");
  EXPECT_EQ(defaults.string("BvLastWorkspaceURL.v1"), page("/w/acme/tasks"));

  model->didChangeLocation(page("/w/acme/runs?filter=mine"));
  EXPECT_EQ(defaults.string("BvLastWorkspaceURL.v1"), page("/w/acme/runs"));

  // None of these three is a workspace page on the origin (no slug, or another host), so the saved
  // URL keeps the last /w/acme/runs.
  model->didChangeLocation(page("/settings"));
  model->didChangeLocation(page("/w/"));
  model->didChangeLocation("https://docs.example/w/other");
  EXPECT_EQ(defaults.string("BvLastWorkspaceURL.v1"), page("/w/acme/runs"));
}

TEST_F(WebViewEventsTest, TheSavedWorkspaceIsTheFirstPageWhileItIsRestorable) {
  struct Case {
    std::string saved;
    bool restored;
  };
  const Case cases[] = {
      {page("/w/acme/tasks"), true},
      {page("/w/acme"), true},
      {page("/w/"), false},
      {page("/app"), false},
      {"https://docs.example/w/acme", false},
      {"https://me@brivanta.example/w/acme", false},
      {"not an address", false},
  };
  for (const auto& c : cases) {
    defaults.setString("BvLastWorkspaceURL.v1", c.saved);
    model = makeModel(kOrigin);
    EXPECT_EQ(model->initialWebURL(), c.restored ? c.saved : page("/app")) << c.saved;
    EXPECT_EQ(defaults.contains("BvLastWorkspaceURL.v1"), c.restored) << c.saved;
  }
}

TEST_F(WebViewEventsTest, AFailingSavedWorkspaceGivesWayToTheAppPageWithoutAMessage) {
  struct Case {
    const char* name;
    std::function<void(WebViewEventsTest&)> failure;
  };
  const Case cases[] = {
      {"not found", [](WebViewEventsTest& t) { t.load("/w/gone", 404); }},
      {"sign-in page", [](WebViewEventsTest& t) { t.load("/welcome"); }},
      {"load failure", [](WebViewEventsTest& t) { t.model->navigationFailed(NavigationErrorKind::other); }},
      {"session expiry", [](WebViewEventsTest& t) { t.model->sessionDidExpire(); }},
  };
  // Each case restores /w/gone and then fails it in its own way. The model quietly loads /app as a
  // second request, stays in starting and drops the saved URL. Only the failure that follows, of
  // /app itself, becomes the failed phase.
  for (const auto& c : cases) {
    defaults.setString("BvLastWorkspaceURL.v1", page("/w/gone"));
    model = makeModel(kOrigin);
    // Cleared so that loads[0] is the restored page and loads[1] the fallback.
    webView->loads.clear();
    model->loadInitialWebPageIfNeeded(webView, model->initialWebURL());
    c.failure(*this);
    EXPECT_EQ(model->phase.get(), Phase::starting()) << c.name;
    ASSERT_EQ(webView->loads.size(), 2u) << c.name;
    EXPECT_EQ(webView->loads[1], WebRequest::page(page("/app"))) << c.name;
    EXPECT_FALSE(defaults.contains("BvLastWorkspaceURL.v1")) << c.name;

    // Only a failure of the app page itself shows.
    model->navigationFailed(NavigationErrorKind::other);
    EXPECT_EQ(model->phase.get(),
              Phase::failed("Couldn't reach brivanta.example. Check that it's running, then try again."))
        << c.name;
  }
}

TEST_F(WebViewEventsTest, SessionExpiryDependsOnThePhase) {
  struct Case {
    Phase before;
    Phase after;
  };
  // Expiry depends on the phase before it. signedIn and finishingSignIn go to welcome with their
  // own message, starting goes to a plain welcome, and a welcome or failed phase keeps its
  // existing message.
  const Case cases[] = {
      {Phase::signedIn(), Phase::welcome("Your session expired. Sign in again.")},
      {Phase::finishingSignIn(), Phase::welcome("Sign-in didn't complete. Try again.")},
      {Phase::starting(), Phase::welcome()},
      {Phase::welcome("kept"), Phase::welcome("kept")},
      {Phase::failed("kept"), Phase::failed("kept")},
  };
  for (const auto& c : cases) {
    model = makeModel(kOrigin);
    load("/w/acme/tasks");
    ASSERT_TRUE(model->handoff().activity());
    model->phase.set(c.before);
    model->sessionDidExpire();
    EXPECT_EQ(model->phase.get(), c.after) << ::testing::PrintToString(c.before);
    EXPECT_FALSE(model->handoff().activity());
  }
}

TEST_F(WebViewEventsTest, CancelledAndInterruptedLoadsAreNoFailures) {
  signInTo("acme");
  model->navigationFailed(NavigationErrorKind::cancelled);
  model->navigationFailed(NavigationErrorKind::frameLoadInterrupted);
  EXPECT_EQ(model->phase.get(), Phase::signedIn());

  auto local = makeModel("http://[::1]:3000");
  local->navigationFailed(NavigationErrorKind::other);
  EXPECT_EQ(local->phase.get(), Phase::failed("Couldn't reach [::1]. Check that it's running, then try again."));
}

// After a failure, retry goes back to starting, and the only request made is /app, not the page
// that failed.
TEST_F(WebViewEventsTest, RetryStartsOverFromTheAppPage) {
  model->navigationFailed(NavigationErrorKind::other);
  model->retry();
  EXPECT_EQ(model->phase.get(), Phase::starting());
  EXPECT_EQ(webView->loads, std::vector<WebRequest>{WebRequest::page(page("/app"))});
}

TEST_F(WebViewEventsTest, TheThirdCrashWithinFifteenSecondsShowsTheFailureView) {
  struct Case {
    std::vector<double> crashTimes;
    bool failed;
  };
  // Crashes count within a sliding 15 s window, and the third one inside it fails the view. For
  // {0, 5, 15}, the crash at 0 is exactly 15 s old at the third crash and drops out, leaving two.
  // For {0, 10, 20, 24}, the window at 24 holds 10, 20 and 24, so it fails.
  const Case cases[] = {
      {{0, 5}, false},
      {{0, 5, 14.9}, true},
      {{0, 5, 15}, false},  // the first is 15 s old and no longer counts
      {{0, 10, 20, 24}, true},
  };
  for (const auto& c : cases) {
    model = makeModel(kOrigin);
    webView->loads.clear();
    webView->currentURL = page("/w/acme/tasks");
    const Date start = clock.now();
    for (double at : c.crashTimes) {
      // Turns the fractional seconds into Date's own duration so the fake clock can be set to
      // sub-second times such as 14.9.
      clock.set(start + std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(at)));
      model->webContentProcessDidTerminate(*webView);
    }
    const bool failed =
        model->phase.get() == Phase::failed("Brivanta’s web view restarted unexpectedly. Click Retry to reload.");
    EXPECT_EQ(failed, c.failed) << c.crashTimes.size() << " crashes, last at " << c.crashTimes.back();
    // Every crash that does not fail the view reloads the current workspace page, so a failing run
    // has one load fewer than crashes.
    EXPECT_EQ(webView->loads.size(), c.crashTimes.size() - (c.failed ? 1 : 0));
    for (const auto& request : webView->loads) EXPECT_EQ(request, WebRequest::page(page("/w/acme/tasks")));
  }

  // A crash while the view shows a page off the origin reloads /app rather than that page.
  webView->currentURL = "https://docs.example/guide";
  model = makeModel(kOrigin);
  webView->loads.clear();
  model->webContentProcessDidTerminate(*webView);
  EXPECT_EQ(webView->loads, std::vector<WebRequest>{WebRequest::page(page("/app"))});
}

TEST_F(WebViewEventsTest, TheFirstPageLoadsOncePerWebViewWithTheSavedTheme) {
  theme.appearance = true;
  auto hostWindow = std::make_shared<FakeWindow>();
  webView->hostWindow = hostWindow;
  model->loadInitialWebPageIfNeeded(webView, page("/app"));
  // The second call for the same view does nothing: one load, and the theme applied once.
  model->loadInitialWebPageIfNeeded(webView, page("/app"));
  EXPECT_EQ(webView->loads.size(), 1u);
  EXPECT_EQ(theme.appliedTo, std::vector<ShellWindow*>{hostWindow.get()});

  auto second = std::make_shared<FakeWebView>();
  // A different view gets its own first load.
  model->loadInitialWebPageIfNeeded(second, page("/app"));
  EXPECT_EQ(second->loads.size(), 1u);
  // Without a window of its own, the theme goes to the main window.
  EXPECT_EQ(theme.appliedTo.back(), window.get());
}

TEST_F(WebViewEventsTest, ProgressIsPublishedInStepsWhileLoadingTheFirstPage) {
  // Pairs of reported and published values. Starting from 0.3, a change of 0.005 is held back
  // (0.305 stays 0.3) and a change of 0.01 is published. A drop to 0.0 is published, and 1.0 is
  // published even though it is only 0.005 past 0.995.
  const std::pair<double, double> steps[] = {
      {0.3, 0.3}, {0.305, 0.3}, {0.31, 0.31}, {0.0, 0.0}, {0.995, 0.995}, {0.999, 0.995}, {1.0, 1.0},
  };
  for (const auto& [reported, published] : steps) {
    model->webViewProgressChanged(reported);
    EXPECT_DOUBLE_EQ(model->loadProgress.get(), published) << reported;
  }
  signInTo("acme");
  // Once signed in, progress stays at 1.0 whatever the view reports.
  model->webViewProgressChanged(0.5);
  EXPECT_DOUBLE_EQ(model->loadProgress.get(), 1.0);
}

// What the model was asked before its web view exists reaches the view once
// made, in order, and a page asked for stands for the first.
TEST_F(WebViewEventsTest, WorkAskedBeforeTheWebViewExistsReachesItInOrder) {
  // The page a sign-in callback loads in the view instead of /app.
  const std::string exchange = page("/api/auth/desktop/web-session");
  struct Case {
    const char* name;
    std::function<void(WebViewEventsTest&)> before;
    std::vector<std::string> work;  // once the view is set and in its window
  };
  const Case cases[] = {
      {"nothing asked", [](WebViewEventsTest&) {}, {page("/app")}},
      {"sign-in callback",
       [](WebViewEventsTest& t) {
         t.reachWelcome();
         t.model->beginBrowserSignIn();
         t.model->handleCallbackURL(t.finishCallback("desktop-auth"));
       },
       {exchange}},
      {"link, then sign-out",
       [](WebViewEventsTest& t) {
         t.signInTo("acme");
         t.model->openWebURL(page("/w/acme/runs/r1"));
         t.model->signOut();
       },
       // The link was the signed-out session's: it goes with it.
       {"removal", page("/app")}},
      // The app page loads once the removal has ended (the view sees to
      // that); the last workspace page was forgotten with the session.
      {"sign-out",
       [](WebViewEventsTest& t) {
         t.signInTo("acme");
         t.model->signOut();
       },
       {"removal", page("/app")}},
  };
  for (const auto& c : cases) {
    model = makeModel(kOrigin);
    // With no view set, the work asked for in c.before is held rather than sent.
    model->setWebView({});
    c.before(*this);
    // Runs the work posted to the main queue, so anything the model defers has been held before
    // the view arrives.
    queue.drain();
    webView = std::make_shared<FakeWebView>();
    model->setWebView(webView);
    model->loadInitialWebPageIfNeeded(webView, model->initialWebURL());
    EXPECT_EQ(webView->work, c.work) << c.name;
    // Once there, the view gets what is asked at once, and nothing twice.
    model->openWebURL(page("/w/acme/tasks"));
    // Setting the same view again does not replay the held work, so exactly one request is added.
    model->setWebView(webView);
    EXPECT_EQ(webView->work.back(), page("/w/acme/tasks")) << c.name;
    EXPECT_EQ(webView->work.size(), c.work.size() + 1) << c.name;
  }
}

// browserURL gives the view's page, query included, while it is on the origin. A page on another
// host, or no view at all, gives /app.
TEST_F(WebViewEventsTest, BrowserAddressIsTheWebViewsPageOnTheOrigin) {
  webView->currentURL = page("/w/acme/tasks?x=1");
  EXPECT_EQ(model->browserURL(), page("/w/acme/tasks?x=1"));
  webView->currentURL = "https://docs.example/guide";
  EXPECT_EQ(model->browserURL(), page("/app"));
  model->setWebView({});
  EXPECT_EQ(model->browserURL(), page("/app"));
}

}  // namespace
}  // namespace bv::test
