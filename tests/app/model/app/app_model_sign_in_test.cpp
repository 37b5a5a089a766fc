/*
 * Tests browser sign-in: `beginBrowserSignIn` opens a session with a state and an S256 challenge
 * and records the state as the validator's pending intent. The callback, delivered by the
 * session's completion or by `handleCallbackURL`, is matched against that intent. On a match, the
 * code is exchanged by a form POST loaded in the web view. The server's pages then raise
 * `signInStep` and lead to signedIn, or back to welcome with a notice.
 */
#include <gtest/gtest.h>

#include "api/identity/pkce.h"
#include "app_model_fixture.h"

namespace bv::test {
namespace {

using Phase = AppModel::Phase;

class SignInTest : public AppModelTest {};

TEST_F(SignInTest, SignInOpensTheBrowserAndExchangesTheCodeInsideTheWebView) {
  reachWelcome();
  ASSERT_EQ(model->phase.get(), Phase::welcome());
  model->beginBrowserSignIn();

  ASSERT_EQ(browser.made.size(), 1u);
  EXPECT_EQ(browser.made[0].callbackScheme, "com.brivanta.mac");
  EXPECT_TRUE(browser.made[0].url.starts_with("https://brivanta.example/desktop/sign-in?state="));
  EXPECT_EQ(sessionQueryItem("code_challenge_method"), "S256");
  EXPECT_TRUE(model->awaitingBrowser.get());
  const std::string state = sessionQueryItem("state");
  // The state has 43 characters, and the pending intent pairs it with the web-session purpose.
  EXPECT_EQ(state.size(), 43u);
  EXPECT_EQ(model->validator().pending, (CallbackValidator::Intent{CallbackValidator::Purpose::webSession, state}));

  // The callback comes back through the browser session.
  browser.made[0].completion(finishCallback("desktop-auth", "C0de+1"), std::nullopt);
  queue.drain();

  EXPECT_EQ(model->phase.get(), Phase::finishingSignIn());
  EXPECT_EQ(model->signInStep.get(), 1);
  EXPECT_FALSE(model->awaitingBrowser.get());
  EXPECT_FALSE(model->validator().pending);
  ASSERT_EQ(webView->loads.size(), 1u);
  const WebRequest& exchange = webView->loads[0];
  EXPECT_EQ(exchange.url, "https://brivanta.example/api/auth/desktop/web-session");
  EXPECT_EQ(exchange.method, "POST");
  EXPECT_EQ(exchange.timeoutSeconds, 60);
  // The headers must match exactly, in this order.
  EXPECT_EQ(exchange.headers,
            (std::vector<std::pair<std::string, std::string>>{{"Content-Type", "application/x-www-form-urlencoded"},
                                                              {"Origin", "https://brivanta.example"}}));
  // Exactly the three fields, in order; the verifier is the one the challenge was made from.
  const auto fields = *queryItems(exchange.body);
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0], (QueryItem{"code", "C0de+1"}));
  EXPECT_EQ(fields[1].name, "code_verifier");
  EXPECT_EQ(PKCE::challenge(*fields[1].value), sessionQueryItem("code_challenge"));
  EXPECT_EQ(fields[2], (QueryItem{"state", state}));
  // A '+' in the code must be percent-encoded, because form encoding reads a raw '+' as a space.
  EXPECT_EQ(exchange.body.find('+'), std::string::npos);
}

TEST_F(SignInTest, SignInStartsOnlyFromTheWelcomeViewWithNoFlowUnderWay) {
  model->beginBrowserSignIn();  // starting
  signInTo("acme");
  runner->paired = true;
  // Neither the starting phase nor a signed-in model opens a browser.
  model->beginBrowserSignIn();  // signed in
  EXPECT_TRUE(browser.made.empty());

  model->signOut();
  model->beginBrowserSignIn();
  // The second call is refused because the first flow is still under way.
  model->beginBrowserSignIn();  // a flow is under way
  EXPECT_EQ(browser.made.size(), 1u);
}

TEST_F(SignInTest, ABrowserThatCannotOpenReturnsToWelcomeWithANotice) {
  reachWelcome();
  browser.startSucceeds = false;
  model->beginBrowserSignIn();
  EXPECT_EQ(model->phase.get(), Phase::welcome("Couldn't open the browser sign-in. Try again."));
  EXPECT_FALSE(model->awaitingBrowser.get());
  EXPECT_FALSE(model->validator().pending);

  browser.startSucceeds = true;
  // A failed start clears the flow, so a later call may open a session.
  model->beginBrowserSignIn();  // the flow was cleared, so a new one may start
  EXPECT_EQ(browser.made.size(), 2u);
}

TEST_F(SignInTest, ARejectedCallbackFailsThePendingSignInOnce) {
  reachWelcome();
  model->beginBrowserSignIn();
  const std::string rightCallback = finishCallback("desktop-auth");
  model->handleCallbackURL("com.brivanta.mac://desktop-auth/finish?code=c&state=wrong");

  EXPECT_EQ(model->phase.get(), Phase::welcome("The sign-in callback wasn't valid. Try again."));
  EXPECT_FALSE(model->validator().pending);
  EXPECT_FALSE(model->awaitingBrowser.get());

  // The expectation is gone: the right callback now is ignored without a word.
  model->phase.set(Phase::welcome());
  model->handleCallbackURL(rightCallback);
  EXPECT_EQ(model->phase.get(), Phase::welcome());
  EXPECT_TRUE(webView->loads.empty());
}

TEST_F(SignInTest, CallbacksWithNothingPendingAreIgnoredButResumeShowsTheWindow) {
  reachWelcome();
  model->handleCallbackURL("com.brivanta.mac://desktop-auth/finish?code=c&state=s");
  model->handleCallbackURL("com.brivanta.mac://elsewhere");
  EXPECT_EQ(model->phase.get(), Phase::welcome());
  // Callbacks with nothing pending neither change the phase nor present the window.
  EXPECT_EQ(window->presents, 0);

  model->handleCallbackURL("com.brivanta.mac://desktop-auth/resume?from=browser");
  // The resume path presents the window even with nothing pending.
  EXPECT_EQ(window->presents, 1);
}

TEST_F(SignInTest, ASessionEndingWithoutCallbackReturnsToWelcomeFromTheLoadingPhases) {
  struct Case {
    const char* name;
    std::function<void(AppModel&)> before;
    std::optional<WebAuthenticationEnd> end;
    Phase expected;
  };
  // `before` moves the model into a phase, then the session ends without a callback. A failure
  // from starting or from a failed load adds the notice, while a cancel or the welcome phase
  // leaves a plain welcome.
  const Case cases[] = {
      {"welcome stays", [](AppModel&) {}, WebAuthenticationEnd::failed, Phase::welcome()},
      {"starting, cancelled", [](AppModel& m) { m.retry(); }, WebAuthenticationEnd::cancelledByUser, Phase::welcome()},
      {"starting, failed", [](AppModel& m) { m.retry(); }, WebAuthenticationEnd::failed,
       Phase::welcome("Sign-in didn't complete. Try again.")},
      {"failed, no reason", [](AppModel& m) { m.navigationFailed(NavigationErrorKind::other); }, std::nullopt,
       Phase::welcome("Sign-in didn't complete. Try again.")},
  };
  for (const auto& c : cases) {
    model = makeModel(kOrigin);
    browser.made.clear();
    reachWelcome();
    model->beginBrowserSignIn();
    c.before(*model);
    browser.made[0].completion(std::nullopt, c.end);
    queue.drain();
    EXPECT_EQ(model->phase.get(), c.expected) << c.name;
    EXPECT_FALSE(model->awaitingBrowser.get()) << c.name;
    EXPECT_FALSE(model->validator().pending) << c.name;
  }
}

TEST_F(SignInTest, CancellingDropsTheSessionAndItsLateCompletion) {
  reachWelcome();
  model->beginBrowserSignIn();
  const std::string lateCallback = finishCallback("desktop-auth");
  // Cancelling ends the session once and clears both the waiting flag and the intent.
  model->cancelBrowserSignIn();
  EXPECT_EQ(browser.made[0].session->cancels, 1);
  EXPECT_FALSE(model->awaitingBrowser.get());
  EXPECT_FALSE(model->validator().pending);

  // The late completion and the same URL handed on again both find no intent, so nothing is
  // loaded.
  browser.made[0].completion(lateCallback, std::nullopt);
  queue.drain();
  model->handleCallbackURL(lateCallback);  // as the application would hand it on
  EXPECT_EQ(model->phase.get(), Phase::welcome());
  EXPECT_TRUE(webView->loads.empty());
}

TEST_F(SignInTest, CancellingWhileFinishingReturnsToWelcome) {
  reachWelcome();
  model->beginBrowserSignIn();
  model->handleCallbackURL(finishCallback("desktop-auth"));
  ASSERT_EQ(model->phase.get(), Phase::finishingSignIn());
  // Even after the callback, while finishing, a cancel returns to welcome.
  model->cancelBrowserSignIn();
  EXPECT_EQ(model->phase.get(), Phase::welcome());
}

TEST_F(SignInTest, TheExchangeFollowsTheServersPagesToSignedIn) {
  reachWelcome();
  model->beginBrowserSignIn();
  model->handleCallbackURL(finishCallback("desktop-auth"));

  // The step rises to 2 on /setup and never drops back; only a finished /setup load signs in, with
  // no workspace slug yet.
  model->mainFrameResponse(page("/desktop/sign-in/ready"), 200);
  EXPECT_EQ(model->signInStep.get(), 1);
  model->mainFrameResponse(page("/setup"), 200);
  EXPECT_EQ(model->signInStep.get(), 2);
  model->mainFrameResponse(page("/desktop/sign-in/ready"), 200);
  EXPECT_EQ(model->signInStep.get(), 2);
  model->mainFrameResponse(page("/setup"), 200);
  model->didFinishMainFrame(page("/setup"));
  EXPECT_EQ(model->phase.get(), Phase::signedIn());
  EXPECT_EQ(model->workspaceSlug.get(), std::nullopt);
}

TEST_F(SignInTest, AnExchangeLandingElsewhereFails) {
  struct Case {
    std::string path;
    std::int64_t status;
  };
  // Landing on /app, on a workspace page with a 500, or on the failure page ends the exchange with
  // the notice.
  const Case cases[] = {{"/app", 200}, {"/w/acme", 500}, {"/desktop/sign-in/failed", 200}};
  for (const auto& c : cases) {
    model = makeModel(kOrigin);
    reachWelcome();
    model->beginBrowserSignIn();
    model->handleCallbackURL(finishCallback("desktop-auth"));
    load(c.path, c.status);
    EXPECT_EQ(model->phase.get(), Phase::welcome("Sign-in didn't complete. Try again.")) << c.path;
    EXPECT_FALSE(model->awaitingBrowser.get());
  }
}

}  // namespace
}  // namespace bv::test
