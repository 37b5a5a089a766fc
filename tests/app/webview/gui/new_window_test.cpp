// New windows the page asks for, clicked as a person clicks: only the
// workspace's own documents get one in the view.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "core/json/parse.h"
#include "support/gtk/main_loop.h"
#include "support/gui/gui_session.h"
#include "web_view_fixture.h"

namespace bv::test {
namespace {

class NewWindowTest : public WebViewGuiTest {
 public:
  // Clicks, through the display, the middle of the page's element `id`.
  void click(const std::string& id) {
    const auto middle = json::parse(evaluate("(() => { const r = document.getElementById('" + id +
                                             "').getBoundingClientRect(); return [Math.round(r.left + r.width / 2), "
                                             "Math.round(r.top + r.height / 2)]; })()"));
    int x = 0, y = 0, originX = 0, originY = 0;
    gtk_widget_translate_coordinates(view->widget(), window, static_cast<int>(middle.asArray()[0].asDouble()),
                                     static_cast<int>(middle.asArray()[1].asDouble()), &x, &y);
    gdk_window_get_origin(gtk_widget_get_window(window), &originX, &originY);
    clickAt(std::getenv("DISPLAY"), originX + x, originY + y);
  }
};

TEST_F(NewWindowTest, SandboxedUserContentOpensItsWindowsInTheBrowserAndTheWorkspacesOwnLoadInTheView) {
  makeView(true);
  ASSERT_TRUE(runMainLoopUntil([&] { return model->phase.get().kind == AppPhase::Kind::welcome; },
                               "the app reaches the welcome view"));
  signIn();
  view->load(WebRequest::page(server.url("/w/acme?userContent=1")));
  ASSERT_TRUE(waitForPage("/w/acme?userContent=1"));  // its frames have loaded by then

  // The content in sandboxed frames opens a page of the workspace that signs
  // out when it finds the channel: by window.open on a click, and by a
  // target=_blank link.
  const std::pair<const char*, std::string> frames[] = {
      {"content-script", server.url("/user/sign-out.html?by=script")},
      {"content-link", server.url("/user/sign-out.html?by=link")},
  };
  for (const auto& [frame, address] : frames) {
    const auto before = opener.opened.size();
    click(frame);
    // Had the view loaded it, the app would sign out.
    ASSERT_TRUE(runMainLoopUntil([&] { return opener.opened.size() > before || runner->signOuts > 0; },
                                 "the window opens somewhere"))
        << frame;
    ASSERT_EQ(runner->signOuts, 0) << frame << " signed the app out";
    EXPECT_EQ(opener.opened.back(), address);
  }
  ASSERT_TRUE(waitForLoadsToEnd());
  EXPECT_EQ(view->url(), server.url("/w/acme?userContent=1"));
  EXPECT_EQ(runner->signOuts, 0);
  EXPECT_EQ(model->phase.get(), AppPhase::signedIn());
  for (const auto& request : requests()) {
    EXPECT_NE(request.at("path").asString(), "/user/sign-out.html") << "the popup loaded in the view";
  }

  // The workspace page's own new windows still load in the view: its
  // target=_blank link clicked, its window.open, and its forms aimed at a
  // new window, with fields and without.
  click("run-window");
  ASSERT_TRUE(waitForPage("/w/acme/agent/runs/run_1"));
  evaluate("window.open('/w/acme/agent/runs/run_2'); true");
  ASSERT_TRUE(waitForPage("/w/acme/agent/runs/run_2"));
  for (const std::string query : {"note=a+b%7E", ""}) {
    evaluate(R"((() => {
      const form = document.createElement('form');
      form.target = '_blank';
      form.action = '/w/acme/agent/runs/run_3';
      const query = new URLSearchParams(')" +
             query + R"(');
      for (const [name, value] of query) form.append(Object.assign(document.createElement('input'), { name, value }));
      document.body.append(form);
      form.requestSubmit();
      return true;
    })())");
    ASSERT_TRUE(waitForPage("/w/acme/agent/runs/run_3?" + query));
  }
  EXPECT_EQ(opener.opened.size(), 2u);
  EXPECT_EQ(model->phase.get(), AppPhase::signedIn());
}

// Without the extension no document can vouch for a new window: even the
// workspace page's own opens in the browser.
TEST_F(NewWindowTest, WhereTheViewCannotTellWhoAskedTheWindowOpensInTheBrowser) {
  extensionFolder = std::nullopt;
  makeView();
  ASSERT_TRUE(runMainLoopUntil([&] { return model->phase.get().kind == AppPhase::Kind::welcome; },
                               "the app reaches the welcome view"));
  signIn();
  evaluate("document.getElementById('run-window').click()");
  ASSERT_TRUE(runMainLoopUntil([&] { return !opener.opened.empty(); }, "the window opens in the browser"));
  EXPECT_EQ(opener.opened, std::vector<std::string>{server.url("/w/acme/agent/runs/run_1")});
  ASSERT_TRUE(waitForLoadsToEnd());
  EXPECT_EQ(view->url(), server.url("/w/acme"));
}

}  // namespace
}  // namespace bv::test
