// Signing in through the view and moving around the workspace: the
// exchange's form inside the view, links to other origins, new windows and
// a return to the server's sign-in page.

#include <gtest/gtest.h>

#include "core/json/parse.h"
#include "core/net/url_parts.h"
#include "gui_wait.h"
#include "support/http_client.h"
#include "web_view_fixture.h"

namespace bv::test {
namespace {

// The same port under the name localhost, which these tests expect the view to treat as an origin
// other than server.origin().
std::string otherOrigin(const ReferenceServer& server) { return "http://localhost:" + std::to_string(server.port()); }

TEST_F(WebViewGuiTest, TheSignInExchangeIsAFormPostFromTheServersOriginThatTheModelSeesOnlyByItsResult) {
  makeView();
  // The view first reaches the welcome phase; each test waits for it before signing in.
  ASSERT_TRUE(runUntil([&] { return model->phase.get().kind == AppPhase::Kind::welcome; }));
  signIn();
  EXPECT_EQ(model->workspaceSlug.get(), "acme");
  EXPECT_EQ(model->signInStep.get(), 2);

  // Scans the server's recorded requests for the exchange, and the flag makes the test fail if
  // none was made.
  bool exchanged = false;
  for (const auto& request : requests()) {
    if (request.at("path").asString() != "/api/auth/desktop/web-session") continue;
    exchanged = true;
    EXPECT_EQ(request.at("method"), json::Value("POST"));
    const auto& headers = request.at("headers").asObject();
    EXPECT_EQ(headers.at("origin"), json::Value(server.origin()));
    EXPECT_EQ(headers.at("content-type"), json::Value("application/x-www-form-urlencoded"));
    const auto fields = queryItems(request.at("body").asString());
    ASSERT_TRUE(fields);
    // Exactly three fields, in this order; an extra or reordered field fails the test.
    ASSERT_EQ(fields->size(), 3u);
    EXPECT_EQ((*fields)[0].name, "code");
    EXPECT_EQ((*fields)[1].name, "code_verifier");
    EXPECT_EQ((*fields)[2].name, "state");
  }
  EXPECT_TRUE(exchanged);
  // After sign-in the server's control endpoint must report exactly one web session.
  const auto web = json::parse(httpGet(server.url("/__control/web")).body);
  EXPECT_EQ(web.asObject().at("sessions"), json::Value(1));
}

TEST_F(WebViewGuiTest, LinksToOtherOriginsGoToTheBrowserAndTheWorkspaceStays) {
  makeView();
  ASSERT_TRUE(runUntil([&] { return model->phase.get().kind == AppPhase::Kind::welcome; }));
  signIn();
  const std::string docs = otherOrigin(server) + "/docs";

  evaluate("document.getElementById('docs').click()");
  ASSERT_TRUE(runUntil([&] { return opener.opened.size() == 1; }));
  EXPECT_EQ(opener.opened[0], docs);
  // Gives the view time to navigate if it wrongly followed the link; the URL must still be the
  // workspace.
  runFor(0.5);
  EXPECT_EQ(view->url(), server.url("/w/acme"));

  evaluate("document.getElementById('docs-window').click()");  // a new window of another origin
  ASSERT_TRUE(runUntil([&] { return opener.opened.size() == 2; }));
  EXPECT_EQ(opener.opened[1], docs);

  // A new window on the workspace's own origin loads in this view, and nothing more goes to the
  // opener.
  evaluate("document.getElementById('run-window').click()");  // a new window of the workspace: this view
  ASSERT_TRUE(waitForPage("/w/acme/agent/runs/run_1"));
  EXPECT_EQ(opener.opened.size(), 2u);
  EXPECT_EQ(model->phase.get(), AppPhase::signedIn());
  savePNG("webview-workspace.png");

  // A script's window.open to another origin also goes to the browser, with its query string kept.
  evaluate("window.open('" + otherOrigin(server) + "/docs?from=script')");
  ASSERT_TRUE(runUntil([&] { return opener.opened.size() == 3; }));
  EXPECT_EQ(opener.opened[2], docs + "?from=script");
}

TEST_F(WebViewGuiTest, TheWorkspaceSendingTheViewToSignInEndsTheSession) {
  makeView();
  ASSERT_TRUE(runUntil([&] { return model->phase.get().kind == AppPhase::Kind::welcome; }));
  signIn();

  // Sending the view to the server's sign-in page ends the session and shows the expired notice.
  evaluate("location.href = '/login?next=/w/acme'; true");
  ASSERT_TRUE(runUntil([&] { return model->phase.get().kind == AppPhase::Kind::welcome; }));
  EXPECT_EQ(model->phase.get(), AppPhase::welcome("Your session expired. Sign in again."));
  // After a pause the view must not be left on the login page.
  runFor(0.5);
  EXPECT_FALSE(view->url().value_or("").starts_with(server.url("/login")));
}

TEST_F(WebViewGuiTest, TheWorkspacesSignOutSignsTheAppOutAndItsSettingsButtonOpensSettings) {
  makeView();
  ASSERT_TRUE(runUntil([&] { return model->phase.get().kind == AppPhase::Kind::welcome; }));
  signIn();

  evaluate("document.getElementById('settings').click()");
  // The settings button reaches the app, not the page: the fake application counts exactly one
  // showing.
  ASSERT_TRUE(runUntil([&] { return application.settingsShown == 1; }));

  evaluate("document.getElementById('signout').click()");
  // Waits on the runner's sign-out count; the phase is then plain welcome with no notice.
  ASSERT_TRUE(runUntil([&] { return runner->signOuts == 1; }));
  EXPECT_EQ(model->phase.get(), AppPhase::welcome());
}

}  // namespace
}  // namespace bv::test
