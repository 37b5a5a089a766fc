// New windows the page asks for, clicked as a person clicks: only the
// workspace's own documents get one in the view.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

#include "core/json/parse.h"
#include "core/json/write.h"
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

  // Waits until the page's script sets window[name] to true, then for a
  // round trip through the page's process: what the page's turn set off
  // has reached the app by then.
  ::testing::AssertionResult waitForPageFlag(const std::string& name) {
    auto set = runMainLoopUntil([&] { return evaluate("window['" + name + "'] === true") == "true"; },
                                "the page sets " + name);
    if (!set) return set;
    return waitForLoadsToEnd();
  }

  // Clicks a sandboxed frame of user content that opens `address` in a
  // new window; it must open in the browser, and the app stay signed in.
  void expectUserContentOpensInTheBrowser(const std::string& frame, const std::string& address,
                                          const std::string& page) {
    const auto before = opener.opened.size();
    click(frame);
    // Had the view loaded it, the app would sign out.
    ASSERT_TRUE(runMainLoopUntil([&] { return opener.opened.size() > before || runner->signOuts > 0; },
                                 "the window opens somewhere"));
    ASSERT_EQ(runner->signOuts, 0) << "the user content's window signed the app out";
    EXPECT_EQ(opener.opened.back(), address);
    ASSERT_TRUE(waitForLoadsToEnd());
    EXPECT_EQ(view->url(), server.url(page));
    EXPECT_EQ(model->phase.get(), AppPhase::signedIn());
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

  // Those of another origin open in the browser: the link clicked, and
  // window.open.
  const auto docs = json::parse(evaluate("document.getElementById('docs-window').href")).asString();
  ASSERT_TRUE(docs.starts_with("http") && !docs.starts_with(server.origin())) << docs;
  click("docs-window");
  ASSERT_TRUE(runMainLoopUntil([&] { return opener.opened.size() == 3; }, "the link opens in the browser"));
  evaluate("window.open(" + json::write(json::Value(docs + "?from=open")) + "); true");
  ASSERT_TRUE(runMainLoopUntil([&] { return opener.opened.size() == 4; }, "window.open opens in the browser"));
  EXPECT_EQ(opener.opened,
            (std::vector<std::string>{server.url("/user/sign-out.html?by=script"),
                                      server.url("/user/sign-out.html?by=link"), docs, docs + "?from=open"}));
  ASSERT_TRUE(waitForLoadsToEnd());
  EXPECT_EQ(view->url(), server.url("/w/acme/agent/runs/run_3?"));
}

// The workspace page asks for the address its user content opens, in ways
// that open no new window: the user content's own window then opens in the
// browser all the same.
TEST_F(NewWindowTest, ARequestOfTheWorkspaceThatOpenedNoWindowLeavesNothingForUserContent) {
  makeView(true);
  ASSERT_TRUE(runMainLoopUntil([&] { return model->phase.get().kind == AppPhase::Kind::welcome; },
                               "the app reaches the welcome view"));
  signIn();
  const std::string page = "/w/acme?userContent=1";
  const std::string address = server.url("/user/sign-out.html?by=script");
  const std::string quoted = json::write(json::Value(address));
  // A link of the workspace page, over everything, whose clicks the page
  // cancels.
  const std::string cancelledLink = R"((() => {
    const link = Object.assign(document.createElement('a'), { id: 'trap', target: '_blank', href: )" +
                                    quoted + R"(, textContent: 'Open' });
    link.style.cssText = 'position:fixed;left:0;top:0;width:240px;height:60px;z-index:10;background:#fff';
    link.addEventListener('click', (event) => { event.preventDefault(); window.clicked = true; });
    document.body.append(link);
    return true;
  })())";
  const auto clickCancelledLink = [&] {
    evaluate(cancelledLink);
    click("trap");
    ASSERT_TRUE(waitForPageFlag("clicked"));
  };
  struct Case {
    const char* name;
    std::function<void()> request;
  };
  const Case cases[] = {
      {"a click the page cancelled", clickCancelledLink},
      {"a click the page cancelled, then the page loaded again",
       [&] {
         clickCancelledLink();
         view->load(WebRequest::page(server.url(page)));
         ASSERT_TRUE(waitForPage(page));
       }},
      {"a form the page cancelled",
       [&] {
         evaluate(R"((() => {
           const form = Object.assign(document.createElement('form'), { target: '_blank', action: '/user/sign-out.html' });
           form.append(Object.assign(document.createElement('input'), { name: 'by', value: 'script' }));
           form.addEventListener('submit', (event) => { event.preventDefault(); window.submitted = true; });
           document.body.append(form);
           form.requestSubmit();
           return true;
         })())");
         ASSERT_TRUE(waitForPageFlag("submitted"));
       }},
      {"a window.open the popup blocker stopped",
       [&] {
         // A message of the page's own carries no user gesture.
         evaluate(R"((() => {
           const channel = new MessageChannel();
           channel.port1.onmessage = () => { window.opened = window.open()" +
                  quoted + R"() === null; };
           channel.port2.postMessage(null);
           return true;
         })())");
         ASSERT_TRUE(waitForPageFlag("opened"));
       }},
      {"window.open and a link aimed at a frame",
       [&] {
         evaluate(R"((() => {
           window.paneLoads = 0;
           // Sandboxed without scripts: what loads there stays inert.
           const pane = Object.assign(document.createElement('iframe'), { name: 'pane', src: '/user/content.html' });
           pane.setAttribute('sandbox', '');
           pane.onload = () => { ++window.paneLoads; };
           document.body.append(pane);
           return true;
         })())");
         const auto loads = [&](const char* count) {
           return runMainLoopUntil([&] { return evaluate("window.paneLoads") == count; }, "the frame loads");
         };
         ASSERT_TRUE(loads("1"));
         evaluate("window.open(" + quoted + ", 'pane'); true");
         ASSERT_TRUE(loads("2"));
         evaluate(R"((() => {
           const link = Object.assign(document.createElement('a'), { target: 'pane', href: )" +
                  quoted + R"( });
           document.body.append(link);
           link.click();
           return true;
         })())");
         ASSERT_TRUE(loads("3"));
         ASSERT_TRUE(waitForLoadsToEnd());
       }},
      {"window.open and a link aimed at the page itself, then stopped",
       [&] {
         evaluate(R"((() => {
           window.open()" +
                  quoted + R"(, '_self');
           window.stop();
           const link = Object.assign(document.createElement('a'), { target: '_top', href: )" +
                  quoted + R"( });
           document.body.append(link);
           link.click();
           window.stop();
           window.stopped = true;
           return true;
         })())");
         ASSERT_TRUE(waitForPageFlag("stopped"));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    view->load(WebRequest::page(server.url(page)));
    ASSERT_TRUE(waitForPage(page));
    const auto opened = opener.opened.size();
    c.request();
    ASSERT_EQ(runner->signOuts, 0) << "the workspace's own request was followed";
    EXPECT_EQ(opener.opened.size(), opened) << "the workspace's own request opened a window";
    expectUserContentOpensInTheBrowser("content-script", address, page);
  }
}

// A document that notes nothing (an about:blank frame's) asks, in the very turn
// of the workspace page's cancelled click, for the address of the link
// clicked: the window is not the workspace's, and opens in the browser.
TEST_F(NewWindowTest, AWindowAskedForInTheTurnOfACancelledClickOpensInTheBrowser) {
  makeView(true);
  ASSERT_TRUE(runMainLoopUntil([&] { return model->phase.get().kind == AppPhase::Kind::welcome; },
                               "the app reaches the welcome view"));
  signIn();
  const std::string address = server.url("/user/sign-out.html?by=link");
  const std::string quoted = json::write(json::Value(address));
  evaluate(R"((() => {
    // Its first document, about:blank, which the page fills.
    const frame = document.createElement('iframe');
    document.body.append(frame);
    const open = Object.assign(frame.contentDocument.createElement('a'), { id: 'open', target: '_blank', href: )" +
           quoted + R"( });
    frame.contentDocument.body.append(open);
    const link = Object.assign(document.createElement('a'), { id: 'trap', target: '_blank', href: )" +
           quoted + R"(, textContent: 'Open' });
    link.style.cssText = 'position:fixed;left:0;top:0;width:240px;height:60px;z-index:10;background:#fff';
    link.addEventListener('click', (event) => {
      event.preventDefault();
      open.click();
    });
    document.body.append(link);
    return true;
  })())");
  click("trap");
  ASSERT_TRUE(
      runMainLoopUntil([&] { return !opener.opened.empty() || runner->signOuts > 0; }, "the window opens somewhere"));
  ASSERT_EQ(runner->signOuts, 0) << "the frame's window signed the app out";
  EXPECT_EQ(opener.opened, std::vector<std::string>{address});
  ASSERT_TRUE(waitForLoadsToEnd());
  EXPECT_EQ(view->url(), server.url("/w/acme"));
}

// The workspace page's link and form aimed at its frame `pane` make no
// window; in the very turn of each, a document that notes nothing (an
// about:blank frame's) asks for a new window at the same address: it is
// not the workspace's, and opens in the browser.
TEST_F(NewWindowTest, AWindowAskedForBesideALinkOrFormAimedAtAFrameOpensInTheBrowser) {
  makeView(true);
  ASSERT_TRUE(runMainLoopUntil([&] { return model->phase.get().kind == AppPhase::Kind::welcome; },
                               "the app reaches the welcome view"));
  signIn();
  const std::string address = server.url("/user/sign-out.html?by=link");
  const std::string quoted = json::write(json::Value(address));
  // The frame, sandboxed without scripts (what loads there stays inert),
  // and the other document's link, which the workspace's control clicks.
  const std::string scene = R"((() => {
    window.paneLoads = 0;
    const pane = Object.assign(document.createElement('iframe'), { name: 'pane', src: '/user/content.html' });
    pane.setAttribute('sandbox', '');
    pane.onload = () => { ++window.paneLoads; };
    document.body.append(pane);
    const frame = document.createElement('iframe');
    document.body.append(frame);
    window.other = Object.assign(frame.contentDocument.createElement('a'), { target: '_blank', href: )" +
                            quoted + R"( });
    frame.contentDocument.body.append(window.other);
    return true;
  })())";
  const std::string over = "position:fixed;left:0;top:0;width:240px;height:60px;z-index:10;background:#fff";
  struct Case {
    const char* name;
    std::string control;  // makes the element `trap`
  };
  const Case cases[] = {
      {"a link", R"((() => {
         const link = Object.assign(document.createElement('a'), { id: 'trap', target: 'pane', href: )" +
                     quoted + R"(, textContent: 'Open' });
         link.style.cssText = ')" +
                     over + R"(';
         link.addEventListener('click', () => window.other.click());
         document.body.append(link);
         return true;
       })())"},
      {"a form", R"((() => {
         const form = Object.assign(document.createElement('form'), { target: 'pane', action: '/user/sign-out.html' });
         form.append(Object.assign(document.createElement('input'), { type: 'hidden', name: 'by', value: 'link' }));
         const send = Object.assign(document.createElement('button'), { id: 'trap', textContent: 'Send' });
         send.style.cssText = ')" +
                     over + R"(';
         form.append(send);
         form.addEventListener('submit', () => window.other.click());
         document.body.append(form);
         return true;
       })())"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    view->load(WebRequest::page(server.url("/w/acme")));
    ASSERT_TRUE(waitForPage("/w/acme"));
    evaluate(scene);
    ASSERT_TRUE(runMainLoopUntil([&] { return evaluate("window.paneLoads") == "1"; }, "the frame loads"));
    evaluate(c.control);
    const auto before = opener.opened.size();
    click("trap");
    ASSERT_TRUE(runMainLoopUntil([&] { return opener.opened.size() > before || runner->signOuts > 0; },
                                 "the window opens somewhere"));
    ASSERT_EQ(runner->signOuts, 0) << "the other document's window signed the app out";
    EXPECT_EQ(opener.opened.back(), address);
    // The frame took the workspace's own.
    ASSERT_TRUE(runMainLoopUntil([&] { return evaluate("window.paneLoads") == "2"; }, "the frame loads again"));
    ASSERT_TRUE(waitForLoadsToEnd());
    EXPECT_EQ(view->url(), server.url("/w/acme"));
    EXPECT_EQ(model->phase.get(), AppPhase::signedIn());
  }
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
