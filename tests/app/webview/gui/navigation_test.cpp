// Signing in through the view and moving around the workspace: the
// exchange's form inside the view, links to other origins, new windows and
// a return to the server's sign-in page.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/json/parse.h"
#include "core/net/url_parts.h"
#include "support/gtk/main_loop.h"
#include "support/http_client.h"
#include "web_view_fixture.h"

namespace bv::test {
namespace {

std::string otherOrigin(const ReferenceServer& server) { return "http://localhost:" + std::to_string(server.port()); }

TEST_F(WebViewGuiTest, TheSignInExchangeIsAFormPostFromTheServersOriginThatTheModelSeesOnlyByItsResult) {
  makeView();
  ASSERT_TRUE(runMainLoopUntil([&] { return model->phase.get().kind == AppPhase::Kind::welcome; },
                               "the app reaches the welcome view"));
  signIn();
  EXPECT_EQ(model->workspaceSlug.get(), "acme");
  EXPECT_EQ(model->signInStep.get(), 2);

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
    ASSERT_EQ(fields->size(), 3u);
    EXPECT_EQ((*fields)[0].name, "code");
    EXPECT_EQ((*fields)[1].name, "code_verifier");
    EXPECT_EQ((*fields)[2].name, "state");
  }
  EXPECT_TRUE(exchanged);
  const auto web = json::parse(httpGet(server.url("/__control/web")).body);
  EXPECT_EQ(web.asObject().at("sessions"), json::Value(1));
}

TEST_F(WebViewGuiTest, LinksToOtherOriginsGoToTheBrowserAndTheWorkspaceStays) {
  makeView();
  ASSERT_TRUE(runMainLoopUntil([&] { return model->phase.get().kind == AppPhase::Kind::welcome; },
                               "the app reaches the welcome view"));
  signIn();
  const std::string docs = otherOrigin(server) + "/docs";

  evaluate("document.getElementById('docs').click()");
  ASSERT_TRUE(runMainLoopUntil([&] { return opener.opened.size() == 1; }, "the link opens in the browser"));
  EXPECT_EQ(opener.opened[0], docs);
  // Had the view followed the link itself, its load would be seen by now.
  ASSERT_TRUE(waitForLoadsToEnd());
  EXPECT_EQ(view->url(), server.url("/w/acme"));

  evaluate("document.getElementById('docs-window').click()");  // a new window of another origin
  ASSERT_TRUE(runMainLoopUntil([&] { return opener.opened.size() == 2; }, "the second link opens in the browser"));
  EXPECT_EQ(opener.opened[1], docs);

  evaluate("document.getElementById('run-window').click()");  // a new window of the workspace: this view
  ASSERT_TRUE(waitForPage("/w/acme/agent/runs/run_1"));
  EXPECT_EQ(opener.opened.size(), 2u);
  EXPECT_EQ(model->phase.get(), AppPhase::signedIn());
  savePNG("webview-workspace.png");

  evaluate("window.open('" + otherOrigin(server) + "/docs?from=script')");
  ASSERT_TRUE(runMainLoopUntil([&] { return opener.opened.size() == 3; }, "the third link opens in the browser"));
  EXPECT_EQ(opener.opened[2], docs + "?from=script");

  // The Navigate menu's way back and forth.
  ASSERT_TRUE(view->canGoBack());
  view->goBack();
  ASSERT_TRUE(waitForPage("/w/acme"));
  ASSERT_TRUE(view->canGoForward());
  view->goForward();
  ASSERT_TRUE(waitForPage("/w/acme/agent/runs/run_1"));
  view->setPageZoom(1.25);
  EXPECT_DOUBLE_EQ(view->pageZoom(), 1.25);
}

TEST_F(WebViewGuiTest, TheServerSendingTheViewToSignInEndsTheSession) {
  makeView();
  ASSERT_TRUE(runMainLoopUntil([&] { return model->phase.get().kind == AppPhase::Kind::welcome; },
                               "the app reaches the welcome view"));
  signIn();

  // The server forgets the session; the next page of the workspace redirects
  // to its sign-in page, which the view never shows.
  evaluate("fetch('/api/auth/sign-out', { method: 'POST' }).then(() => location.reload()); true");
  ASSERT_TRUE(runMainLoopUntil([&] { return model->phase.get().kind == AppPhase::Kind::welcome; },
                               "the app reaches the welcome view"));
  EXPECT_EQ(model->phase.get(), AppPhase::welcome("Your session expired. Sign in again."));
  // Had the view shown the sign-in page, its load would be seen by now.
  ASSERT_TRUE(waitForLoadsToEnd());
  EXPECT_EQ(view->url(), server.url("/w/acme"));
}

TEST_F(WebViewGuiTest, APageThatDoesNotAnswerInTimeIsALoadFailure) {
  makeView();
  ASSERT_TRUE(runMainLoopUntil([&] { return model->phase.get().kind == AppPhase::Kind::welcome; },
                               "the app reaches the welcome view"));
  // Headers at once, the page itself only long after the request's second.
  httpPost(server.url("/__control/stream"),
           R"({"route": "GET /slow", "headers": {"content-type": "text/html"},
               "chunks": [{"bytes": "<p>late</p>", "delayMs": 600000}]})",
           {{"Content-Type", "application/json"}});
  WebRequest request = WebRequest::page(server.url("/slow"));
  request.timeoutSeconds = 1;
  view->load(request);
  ASSERT_TRUE(runMainLoopUntil([&] { return model->phase.get().kind == AppPhase::Kind::failed; }, "the load fails"));
  EXPECT_EQ(model->phase.get(), AppPhase::failed("Couldn't reach 127.0.0.1. Check that it's running, then try again."));

  // A page that answers in time is not given up afterwards. Its time is
  // ample: a busy machine may leave a second without progress before it
  // has arrived.
  model->retry();
  request = WebRequest::page(server.url("/embed?frame=same&tag=t"));
  request.timeoutSeconds = 5;
  view->load(request);
  ASSERT_TRUE(waitForPage("/embed?frame=same&tag=t"));
  ASSERT_TRUE(outlast(request.timeoutSeconds));
  EXPECT_NE(model->phase.get().kind, AppPhase::Kind::failed);
}

TEST_F(WebViewGuiTest, HidingAndShowingTheViewKeepsItsPage) {
  makeView();
  ASSERT_TRUE(runMainLoopUntil([&] { return model->phase.get().kind == AppPhase::Kind::welcome; },
                               "the app reaches the welcome view"));
  view->load(WebRequest::page(server.url("/embed?frame=same&tag=t")));
  ASSERT_TRUE(waitForPage("/embed?frame=same&tag=t"));
  // The frame reports by a request of its own, which may reach the server
  // after the page's load has ended.
  ASSERT_TRUE(runMainLoopUntil(
      [&] {
        return std::ranges::any_of(requests(),
                                   [](const json::Object& r) { return r.at("path").asString() == "/frame/report"; });
      },
      "the frame reports"));
  const auto before = requests().size();

  view->update(false);
  EXPECT_FALSE(gtk_widget_get_visible(view->widget()));
  gtk_widget_show_all(window);  // the window's show-all leaves a hidden view hidden
  EXPECT_FALSE(gtk_widget_get_visible(view->widget()));
  drainMainLoop();
  view->update(true);
  EXPECT_TRUE(gtk_widget_get_visible(view->widget()));
  // A reload would have reached the server before its load ended.
  ASSERT_TRUE(waitForLoadsToEnd());
  EXPECT_EQ(requests().size(), before);
  EXPECT_EQ(view->url(), server.url("/embed?frame=same&tag=t"));
}

TEST_F(WebViewGuiTest, TheWorkspacesSignOutSignsTheAppOutAndItsSettingsButtonOpensSettings) {
  makeView();
  ASSERT_TRUE(runMainLoopUntil([&] { return model->phase.get().kind == AppPhase::Kind::welcome; },
                               "the app reaches the welcome view"));
  signIn();

  evaluate("document.getElementById('settings').click()");
  ASSERT_TRUE(runMainLoopUntil([&] { return application.settingsShown == 1; }, "the settings window is asked for"));

  evaluate("document.getElementById('signout').click()");
  ASSERT_TRUE(runMainLoopUntil([&] { return runner->signOuts == 1; }, "the runner signs out"));
  EXPECT_EQ(model->phase.get(), AppPhase::welcome());
}

}  // namespace
}  // namespace bv::test
