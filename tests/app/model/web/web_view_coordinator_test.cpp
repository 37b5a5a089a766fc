/*
 * Drives WebViewCoordinator through the engine's callbacks (policy decisions, script messages, new
 * windows, media permissions, observations and window moves) against the AppModelTest fakes, then
 * checks what changed: the model's phase, the URLs sent to the browser, the application's
 * counters, the themed windows, and the loads and scripts on the fake web view. The coordinator is
 * built against one model, so any test that replaces the model calls remake right after. Table
 * tests rebuild both for each case so that a sign out or an expiry in one case cannot leak into
 * the next. Observations and first loads go through the manual queue, so their effects appear only
 * once it is drained.
 */
#include "app/model/web/web_view_coordinator.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/app/app_model_fixture.h"
#include "app/model/shell/app_theme_store.h"
#include "core/json/parse.h"

namespace bv::test {
namespace {

using Phase = AppModel::Phase;
using ActionPolicy = WebViewCoordinator::ActionPolicy;
using ResponsePolicy = WebViewCoordinator::ResponsePolicy;
using MediaCaptureType = WebViewCoordinator::MediaCaptureType;
using PermissionDecision = WebViewCoordinator::PermissionDecision;

// A page outside the workspace origin: in the main frame it is cancelled and sent to the browser,
// while in a new window from a workspace document it goes to the browser too.
constexpr const char* kElsewhere = "https://docs.example/guide";
// The phase message the model shows when a signed-in page lands on a sign-in or auth page.
constexpr const char* kSessionExpired = "Your session expired. Sign in again.";

// Records each URL handed to openInBrowser, in call order, so tests can compare the whole list.
struct FakeOpener {
  std::vector<std::string> opened;
};

// Saves the body and reports success only while valid is true; setting valid to false lets a test
// see how the coordinator reacts when the theme reader refuses an appearance.
class FakeAppearanceReceiver final : public ShellAppearanceReceiver {
 public:
  bool valid = true;
  std::vector<json::Object> saved;
  bool saveShellAppearance(const json::Object& body) override {
    if (valid) saved.push_back(body);
    return valid;
  }
};

// Adds the coordinator, the browser opener and the appearance receiver to the app model fixture;
// the environment refers to these members and to the fixture's queue and application.
class WebViewCoordinatorTest : public AppModelTest {
 public:
  WebViewCoordinatorTest() {
    runner->paired = true;  // no pairing flow in the way
    remake();
  }

  // Must follow every reassignment of model. The openInBrowser lambda captures this, so opened
  // URLs land in opener for the fixture's lifetime.
  void remake() {
    coordinator = std::make_unique<WebViewCoordinator>(
        model, WebViewCoordinator::Environment{
                   .queue = queue,
                   .application = application,
                   .appearance = appearance,
                   .openInBrowser = [this](const std::string& url) { opener.opened.push_back(url); }});
  }

  // The answers the handler got; every path must answer exactly once.
  template <class Answer>
  struct Answers {
    // Every call of the handler appends, so a path that answers twice or never answers shows up in
    // the size checks of the helpers below.
    std::vector<Answer> given;
    std::function<void(Answer)> handler() {
      return [this](Answer answer) { given.push_back(answer); };
    }
  };

  // isMainFrame is optional because the engine may not say which frame is navigating; nullopt
  // takes the "unknown frame" path in the policy.
  ActionPolicy decideAction(std::optional<std::string> url, std::optional<bool> isMainFrame, bool userLink = false,
                            bool newWindow = false) {
    Answers<ActionPolicy> answers;
    coordinator->decidePolicy(WebViewCoordinator::NavigationAction{url, isMainFrame, userLink, newWindow},
                              answers.handler());
    EXPECT_EQ(answers.given.size(), 1u) << url.value_or("(none)");
    // With no answer the size expectation has already failed, and allow is returned only so the
    // caller's comparison can still run.
    return answers.given.empty() ? ActionPolicy::allow : answers.given.front();
  }

  ResponsePolicy decideResponse(std::optional<std::string> url, bool isMainFrame, std::int64_t status = 200,
                                bool canShow = true) {
    Answers<ResponsePolicy> answers;
    coordinator->decidePolicy(WebViewCoordinator::NavigationResponse{url, isMainFrame, status, canShow},
                              answers.handler());
    EXPECT_EQ(answers.given.size(), 1u) << url.value_or("(none)");
    // Same fallback as decideAction: a missing answer is reported by the size check, not by a
    // crash on front().
    return answers.given.empty() ? ResponsePolicy::allow : answers.given.front();
  }

  // `origin`: the sending document's security origin.
  void message(std::optional<std::string> frame, std::optional<std::string> body,
               std::optional<std::string> origin = std::string(kOrigin)) {
    // Turns the owned optionals into string_view optionals that point into the parameters; those
    // live until the call below returns.
    const auto view = [](const std::optional<std::string>& value) {
      return value ? std::optional<std::string_view>(*value) : std::nullopt;
    };
    // The coordinator receives frame address, origin and body in that order; the origin is passed
    // separately because the document's own origin, not its address, decides.
    coordinator->didReceiveScriptMessage(view(frame), view(origin), view(body));
  }

  FakeOpener opener;
  FakeAppearanceReceiver appearance;
  std::unique_ptr<WebViewCoordinator> coordinator;
};

// A signed-out message must come from a frame on the server's origin whose reported origin equals
// kOrigin exactly, and its body must parse as an object of the signedOut type. Anything else
// leaves the session signed in.
TEST_F(WebViewCoordinatorTest, SignedOutCountsOnlyAsAWellFormedMessageFromTheServersOrigin) {
  struct Case {
    const char* name;
    std::optional<std::string> frame;
    std::optional<std::string> body;
    bool signsOut;
    // Defaults to the server's origin so only the origin cases set it; nullopt stands for an
    // engine that reported no origin, and "null" for an opaque one.
    std::optional<std::string> origin = std::string(kOrigin);
  };
  const std::string signedOut = R"({"type":"signedOut"})";
  const Case cases[] = {
      {"main frame", page("/w/acme"), R"({"type":"signedOut"})", true},
      {"same-origin sub-frame", page("/w/acme/embed/panel"), R"({"type":"signedOut","extra":1})", true},
      // The document's own origin decides, not its address.
      {"sandboxed frame on the origin", page("/user/content.html"), signedOut, false, "null"},
      {"origin not told", page("/w/acme"), signedOut, false, std::nullopt},
      {"another origin at our address", page("/w/acme"), signedOut, false, "https://evil.example"},
      {"origin with a path", page("/w/acme"), signedOut, false, page("/")},
      // Documents that inherit the origin without an address on it.
      {"srcdoc frame", "about:srcdoc", signedOut, false},
      {"blank frame", "about:blank", signedOut, false},
      {"blob document", "blob:" + std::string(kOrigin) + "/6f1c1e2a", signedOut, false},
      {"data document", "data:text/html,<p>x</p>", signedOut, false, "null"},
      {"javascript document", "javascript:'<p>x</p>'", signedOut, false},
      {"other origin", "https://evil.example/frame", R"({"type":"signedOut"})", false},
      {"same host, other port", std::string(kOrigin) + ":8443/w/acme", R"({"type":"signedOut"})", false},
      {"plain http of the host", "http://brivanta.example/w/acme", R"({"type":"signedOut"})", false},
      {"no frame address", std::nullopt, R"({"type":"signedOut"})", false},
      {"empty object", page("/w/acme"), "{}", false},
      {"string body", page("/w/acme"), R"("signedOut")", false},
      {"numeric type", page("/w/acme"), R"({"type":1})", false},
      {"unknown type", page("/w/acme"), R"({"type":"signedIn"})", false},
      {"array body", page("/w/acme"), R"([{"type":"signedOut"}])", false},
      {"not JSON", page("/w/acme"), "{type: signedOut}", false},
      {"no body", page("/w/acme"), std::nullopt, false},
  };
  for (const auto& c : cases) {
    // A fresh model and coordinator per case, because a successful sign out would otherwise leave
    // the next case in welcome.
    model = makeModel(kOrigin);
    remake();
    signInTo("acme");
    // Measured as a difference so that only the sign outs caused by the message count, not any
    // that signing in already recorded.
    const int before = runner->signOuts;
    message(c.frame, c.body, c.origin);
    EXPECT_EQ(runner->signOuts - before, c.signsOut ? 1 : 0) << c.name;
    // Signing out moves the model to welcome; a refused message must leave it signed in.
    EXPECT_EQ(model->phase.get().kind, c.signsOut ? Phase::Kind::welcome : Phase::Kind::signedIn) << c.name;
  }
}

// A workspace page's request shows the app's settings once and brings the app forward.
TEST_F(WebViewCoordinatorTest, OpenNativeSettingsBringsTheAppForwardWithItsSettings) {
  message(page("/w/acme"), R"({"type":"openNativeSettings"})");
  EXPECT_EQ(application.activations, 1);
  EXPECT_EQ(application.settingsShown, 1);

  // The same message from another origin must not show settings a second time.
  message(kElsewhere, R"({"type":"openNativeSettings"})");
  EXPECT_EQ(application.settingsShown, 1);
}

// The saved body must equal the sent body, extra members included. The theme is applied to the
// model's main window while there is one, and otherwise to the window hosting the web view.
TEST_F(WebViewCoordinatorTest, AnAppearanceIsSavedWholeAndAppliedToTheMainWindowElseTheViewsWindow) {
  const std::string body = R"({"type":"appearance","palette":"grove","dark":true,"stage":"#101010"})";
  message(page("/w/acme"), body);
  ASSERT_EQ(appearance.saved.size(), 1u);
  EXPECT_EQ(json::Value(appearance.saved[0]), json::parse(body));
  ASSERT_EQ(theme.appliedTo.size(), 1u);
  EXPECT_EQ(theme.appliedTo[0], window.get());

  // Clearing the main window below makes the coordinator fall back to this host window.
  auto viewWindow = std::make_shared<FakeWindow>();
  webView->hostWindow = viewWindow;
  model->setMainWindow({});
  message(page("/w/acme"), body);
  ASSERT_EQ(theme.appliedTo.size(), 2u);
  EXPECT_EQ(theme.appliedTo[1], viewWindow.get());

  appearance.valid = false;  // the theme reader refuses it: nothing applied
  message(page("/w/acme"), body);
  // A refused save must stop the theme from being applied, so the count stays at two.
  EXPECT_EQ(theme.appliedTo.size(), 2u);
}

// The app's own theme store behind the page's messages: only a well-formed
// appearance from the workspace's origin changes the stored palette.
TEST_F(WebViewCoordinatorTest, ThePagesAppearanceChangesTheStoredPalette) {
  // Uses a real AppThemeStore on the fixture's defaults and queue as the appearance receiver, with
  // no browser opener, to check what it accepts and stores.
  AppThemeStore store(defaults, queue);
  coordinator = std::make_unique<WebViewCoordinator>(
      model, WebViewCoordinator::Environment{
                 .queue = queue, .application = application, .appearance = store, .openInBrowser = {}});
  // Appends extra after the fixed members and before the closing brace; for example,
  // body("orchid", R"(,"dark":1)") repeats the "dark" key with a number.
  const auto body = [](const char* palette, const char* extra = "") {
    return std::string(R"({"type":"appearance","palette":")") + palette +
           R"(","dark":false,"tiger":false,"stage":"#E3EBF0","window":"#f8fcfe","accent":"#285b9a")" + extra + "}";
  };
  message(page("/w/acme"), body("glacier"));
  EXPECT_EQ(store.currentPalette(), ThemePaletteID::glacier);
  // The stage colour is read back in lowercase: "#E3EBF0" was sent and "#e3ebf0" was stored.
  EXPECT_EQ(store.look().stage, "#e3ebf0");
  EXPECT_EQ(theme.appliedTo.size(), 1u);

  // Four refusals follow: a frame on another origin, an unknown palette, a repeated "dark" that is
  // a number, and a null "mode". None of them may change the palette or apply a theme.
  message("https://evil.example/frame", body("orchid"));
  message(page("/w/acme"), body("sunset"));
  message(page("/w/acme"), body("orchid", R"(,"dark":1)"));
  message(page("/w/acme"), body("orchid", R"(,"mode":null)"));
  EXPECT_EQ(store.currentPalette(), ThemePaletteID::glacier);
  EXPECT_EQ(theme.appliedTo.size(), 1u) << "nothing refused is applied";

  // A same-origin sub-frame is accepted; its "mode":"dark" sets the mode preference, and the
  // appearance is written to the defaults under kAppearanceKey.
  message(page("/w/acme/embed"), body("orchid", R"(,"mode":"dark","source":"embed")"));
  EXPECT_EQ(store.currentPalette(), ThemePaletteID::orchid);
  EXPECT_EQ(store.effectiveModePreference(), ThemeModePreference::dark);
  EXPECT_TRUE(defaults.data(ThemeAppearanceStore::kAppearanceKey).has_value());
}

// Signing out wipes the page's storage, where the workspace keeps its theme;
// the first page after it reports its defaults, which must not replace the
// user's choice: the page is handed the saved theme, and its report of that
// is saved.
TEST_F(WebViewCoordinatorTest, AfterSignOutThePageGetsTheSavedThemeInsteadOfReplacingIt) {
  const std::string pageDefaults = R"({"type":"appearance","palette":"default","dark":false,"mode":"system"})";
  const std::string handedBack = R"({"type":"appearance","palette":"orchid","dark":true,"mode":"dark"})";
  // The fake theme reports a saved appearance of orchid and dark, which is what the page must be
  // handed back.
  theme.appearance = true;
  theme.palette = ThemePaletteID::orchid;
  theme.mode = ThemeModePreference::dark;
  signInTo("acme");
  model->signOut();
  signInTo("acme");
  // Only the scripts sent after the second sign-in are compared.
  webView->scripts.clear();

  // The first report after a sign-out is not saved; instead two scripts push the saved palette and
  // mode into the page.
  message(page("/w/acme"), pageDefaults);
  EXPECT_TRUE(appearance.saved.empty());
  EXPECT_EQ(webView->scripts, (std::vector<std::string>{"window.brivantaAppearance?.setPalette('orchid')",
                                                        "window.brivantaAppearance?.setMode('dark')"}));
  // The page's report of the theme it was handed is saved, which ends the hand-back.
  message(page("/w/acme"), handedBack);
  ASSERT_EQ(appearance.saved.size(), 1u);
  EXPECT_EQ(json::Value(appearance.saved[0]), json::parse(handedBack));
  // Later reports are the user's own changes.
  message(page("/w/acme"), pageDefaults);
  // The third report is saved as the user's own change, and no further scripts are sent.
  EXPECT_EQ(appearance.saved.size(), 2u);
  EXPECT_EQ(webView->scripts.size(), 2u);
}

// Decides by frame. In the main frame, pages on other origins are sent to the browser and sign-in
// or auth pages expire the session. In a sub-frame both are only cancelled. The settings link
// shows settings only when the user followed it, and non-web schemes are cancelled.
TEST_F(WebViewCoordinatorTest, NavigationActionsFollowThePolicyByFrame) {
  struct Case {
    const char* name;
    std::optional<std::string> url;
    std::optional<bool> isMainFrame;
    bool userLink;
    ActionPolicy answer;
    bool opensInBrowser;
    bool expires;
    bool showsSettings;
    // Defaults to false so that only the last five cases, which test new windows, set it.
    bool newWindow = false;
  };
  const Case cases[] = {
      {"workspace page", page("/w/acme/tasks"), true, true, ActionPolicy::allow, false, false, false},
      {"web-session exchange", page("/api/auth/desktop/web-session"), true, false, ActionPolicy::allow, false, false,
       false},
      {"other origin, main frame", kElsewhere, true, true, ActionPolicy::cancel, true, false, false},
      {"other origin, sub-frame", kElsewhere, false, false, ActionPolicy::cancel, false, false, false},
      {"sign-in page, main frame", page("/login"), true, false, ActionPolicy::cancel, false, true, false},
      {"sign-in page, sub-frame", page("/login"), false, false, ActionPolicy::cancel, false, false, false},
      {"auth endpoint, main frame", page("/api/auth/session"), true, false, ActionPolicy::cancel, false, true, false},
      {"mail link", "mailto:team@brivanta.example", true, true, ActionPolicy::cancel, false, false, false},
      {"blank sub-frame", "about:blank", false, false, ActionPolicy::allow, false, false, false},
      {"settings link, user", "com.brivanta.mac://settings", true, true, ActionPolicy::cancel, false, false, true},
      {"settings link, script", "com.brivanta.mac://settings", true, false, ActionPolicy::cancel, false, false, false},
      {"run link", "com.brivanta.mac://run/r1", true, true, ActionPolicy::cancel, false, false, false},
      {"no address", std::nullopt, true, false, ActionPolicy::cancel, false, false, false},
      // The engine does not always say which frame: the frame settles it later.
      {"unknown frame, workspace page", page("/w/acme"), std::nullopt, true, ActionPolicy::allow, false, false, false},
      {"unknown frame, other origin", kElsewhere, std::nullopt, true, ActionPolicy::allow, false, false, false},
      {"unknown frame, sign-in page", page("/login"), std::nullopt, false, ActionPolicy::allow, false, false, false},
      {"unknown frame, file", "file:///etc/passwd", std::nullopt, false, ActionPolicy::cancel, false, false, false},
      {"unknown frame, settings link", "com.brivanta.mac://settings", std::nullopt, true, ActionPolicy::cancel, false,
       false, true},
      // A new window is decided when the engine asks for it, where the
      // document that asked is known; only what no window may show ends here.
      {"new window, workspace page", page("/w/acme/runs/r1"), true, true, ActionPolicy::allow, false, false, false,
       true},
      {"new window, other origin", kElsewhere, true, true, ActionPolicy::allow, false, false, false, true},
      {"new window, sign-in page", page("/login"), true, true, ActionPolicy::allow, false, false, false, true},
      {"new window, mail link", "mailto:team@brivanta.example", true, true, ActionPolicy::cancel, false, false, false,
       true},
      {"new window, settings link", "com.brivanta.mac://settings", true, true, ActionPolicy::cancel, false, false, true,
       true},
  };
  // Rebuilds the model and coordinator and clears the counters so each case starts from a freshly
  // signed-in workspace.
  for (const auto& c : cases) {
    model = makeModel(kOrigin);
    remake();
    signInTo("acme");
    opener.opened.clear();
    application.settingsShown = 0;

    EXPECT_EQ(decideAction(c.url, c.isMainFrame, c.userLink, c.newWindow), c.answer) << c.name;
    // *c.url is read only when opensInBrowser is set, and every such case has an address.
    EXPECT_EQ(opener.opened, c.opensInBrowser ? std::vector<std::string>{*c.url} : std::vector<std::string>{})
        << c.name;
    // An expiry must carry the session-expired message, not just be in the welcome kind.
    EXPECT_EQ(model->phase.get(), c.expires ? Phase::welcome(kSessionExpired) : Phase::signedIn()) << c.name;
    EXPECT_EQ(application.settingsShown, c.showsSettings ? 1 : 0) << c.name;
  }
}

TEST_F(WebViewCoordinatorTest, ARefusalIsAnsweredBeforeTheLoadItSetsOff) {
  // Started on the saved workspace, an expiry falls back to the app page:
  // that load must come after the answer, or the answer would end it.
  defaults.setString("BvLastWorkspaceURL.v1", page("/w/acme"));
  // Shows that the first page comes from the saved workspace key, which is the case where an
  // expiry falls back to the app page.
  ASSERT_EQ(model->initialWebURL(), page("/w/acme"));

  std::vector<std::string> events;
  // The handler records the answer and the number of loads at the moment it is called; "0 loads"
  // proves the fallback load starts only after the answer.
  coordinator->decidePolicy(WebViewCoordinator::NavigationResponse{page("/login"), true, 200, true},
                            [&](ResponsePolicy answer) {
                              events.push_back(answer == ResponsePolicy::cancel ? "cancel" : "other");
                              events.push_back(std::to_string(webView->loads.size()) + " loads");
                            });
  EXPECT_EQ(events, (std::vector<std::string>{"cancel", "0 loads"}));
  ASSERT_EQ(webView->loads.size(), 1u);
  // Afterwards there is exactly one load, of the app page.
  EXPECT_EQ(webView->loads[0], WebRequest::page(page("/app")));
}

// Main-frame responses are decided again: a body the view can't show becomes a download, and
// sign-in pages and pages on other origins are cancelled, with the latter sent to the browser.
// Sub-frames are only allowed or cancelled. The status is handed to the model for when the load
// finishes.
TEST_F(WebViewCoordinatorTest, ResponsesOfTheMainFrameReachTheModelAndAreDecidedAgain) {
  struct Case {
    const char* name;
    std::string url;
    bool isMainFrame;
    std::int64_t status;
    bool canShow;
    ResponsePolicy answer;
    bool opensInBrowser;
    Phase phase;  // after the load finishes, from a signed-in workspace
  };
  const Case cases[] = {
      {"workspace", page("/w/beta"), true, 200, true, ResponsePolicy::allow, false, Phase::signedIn()},
      {"missing workspace", page("/w/gone"), true, 404, true, ResponsePolicy::allow, false, Phase::signedIn()},
      {"file to save", page("/w/acme/export.zip"), true, 200, false, ResponsePolicy::download, false,
       Phase::signedIn()},
      {"sign-in page", page("/login"), true, 200, true, ResponsePolicy::cancel, false, Phase::welcome(kSessionExpired)},
      {"other origin", kElsewhere, true, 200, true, ResponsePolicy::cancel, true, Phase::signedIn()},
      {"other origin, sub-frame", kElsewhere, false, 200, true, ResponsePolicy::cancel, false, Phase::signedIn()},
      {"sign-in page, sub-frame", page("/login"), false, 200, true, ResponsePolicy::cancel, false, Phase::signedIn()},
      {"workspace sub-frame", page("/w/acme/panel"), false, 200, true, ResponsePolicy::allow, false, Phase::signedIn()},
  };
  for (const auto& c : cases) {
    model = makeModel(kOrigin);
    remake();
    signInTo("acme");
    opener.opened.clear();

    // Each response must get exactly one answer, checked in decideResponse.
    EXPECT_EQ(decideResponse(c.url, c.isMainFrame, c.status, c.canShow), c.answer) << c.name;
    EXPECT_EQ(opener.opened.size(), c.opensInBrowser ? 1u : 0u) << c.name;
    EXPECT_EQ(model->phase.get(), c.phase) << c.name;
  }

  // The status reaches the model: a workspace that answered 404 is no workspace.
  model = makeModel(kOrigin);
  remake();
  // Without signing in first: a 404 answer on a workspace page, once finished, leaves the model in
  // welcome, while a 200 on a workspace page leads to signedIn. This shows the status recorded
  // here is used by didFinishNavigation.
  decideResponse(page("/w/gone"), true, 404);
  coordinator->didFinishNavigation(page("/w/gone"));
  EXPECT_EQ(model->phase.get(), Phase::welcome());
  decideResponse(page("/w/acme"), true, 200);
  coordinator->didFinishNavigation(page("/w/acme"));
  EXPECT_EQ(model->phase.get(), Phase::signedIn());
}

// A non-cancel failure of an outside page sends it to the browser and leaves the session alone; a
// cancellation does nothing; a failure on the workspace origin puts the model in the failed phase
// with a message naming the host.
TEST_F(WebViewCoordinatorTest, AFailedLoadOfAPageTheMainFrameMayNotShowIsNoFailure) {
  signInTo("acme");
  coordinator->didFailNavigation(kElsewhere, NavigationErrorKind::other);  // an unreachable outside page
  EXPECT_EQ(opener.opened, std::vector<std::string>{kElsewhere});
  EXPECT_EQ(model->phase.get(), Phase::signedIn());

  coordinator->didFailNavigation(kElsewhere, NavigationErrorKind::cancelled);  // the stop that refused it
  EXPECT_EQ(opener.opened.size(), 1u);
  EXPECT_EQ(model->phase.get(), Phase::signedIn());

  coordinator->didFailNavigation(page("/w/acme"), NavigationErrorKind::other);
  EXPECT_EQ(model->phase.get(),
            Phase::failed("Couldn't reach brivanta.example. Check that it's running, then try again."));
}

// Only a workspace document's new window may load in this view; what any
// other document asks for goes to the browser, and never ends the session.
TEST_F(WebViewCoordinatorTest, ANewWindowLoadsInThisViewOnlyForAWorkspaceDocument) {
  using Opener = WebViewCoordinator::WindowOpener;
  // loads: the page loads in the fake web view; opensInBrowser: it goes to the browser; expires:
  // the session ends; nothing: none of these.
  enum class Outcome { loads, opensInBrowser, expires, nothing };
  struct Case {
    const char* name;
    std::optional<std::string> url;
    Opener opener;
    Outcome outcome;
  };
  const Case cases[] = {
      {"workspace document, workspace page", page("/w/acme/runs/r1"), Opener::workspaceDocument, Outcome::loads},
      {"workspace document, other origin", kElsewhere, Opener::workspaceDocument, Outcome::opensInBrowser},
      {"workspace document, sign-in page", page("/signup"), Opener::workspaceDocument, Outcome::expires},
      {"workspace document, mail link", "mailto:x@example.com", Opener::workspaceDocument, Outcome::nothing},
      {"workspace document, no address", std::nullopt, Opener::workspaceDocument, Outcome::nothing},
      {"other document, workspace page", page("/user/sign-out.html"), Opener::other, Outcome::opensInBrowser},
      {"other document, other origin", kElsewhere, Opener::other, Outcome::opensInBrowser},
      {"other document, sign-in page", page("/login"), Opener::other, Outcome::opensInBrowser},
      {"other document, mail link", "mailto:x@example.com", Opener::other, Outcome::nothing},
      {"other document, file", "file:///etc/passwd", Opener::other, Outcome::nothing},
      {"other document, no address", std::nullopt, Opener::other, Outcome::nothing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model = makeModel(kOrigin);
    remake();
    signInTo("acme");
    opener.opened.clear();
    webView->loads.clear();

    // Passes the fixture's web view, so loads recorded on it are what the new window was given.
    coordinator->createWebView(*webView, c.url, c.opener);
    EXPECT_EQ(webView->loads, c.outcome == Outcome::loads ? std::vector<WebRequest>{WebRequest::page(*c.url)}
                                                          : std::vector<WebRequest>{});
    EXPECT_EQ(opener.opened,
              c.outcome == Outcome::opensInBrowser ? std::vector<std::string>{*c.url} : std::vector<std::string>{});
    // Only a workspace document opening a sign-in page expires the session; the same page from any
    // other document goes to the browser.
    EXPECT_EQ(model->phase.get(), c.outcome == Outcome::expires ? Phase::welcome(kSessionExpired) : Phase::signedIn());
  }
}

// Only a microphone request from a workspace frame is put to the user; cameras, screen capture,
// other origins and frames with no address are all denied.
TEST_F(WebViewCoordinatorTest, OnlyTheMicrophoneOfTheWorkspaceIsAskedFor) {
  struct Case {
    std::optional<std::string> frame;
    MediaCaptureType type;
    PermissionDecision decision;
  };
  const Case cases[] = {
      {page("/w/acme"), MediaCaptureType::microphone, PermissionDecision::prompt},
      {page("/w/acme"), MediaCaptureType::camera, PermissionDecision::deny},
      {page("/w/acme"), MediaCaptureType::cameraAndMicrophone, PermissionDecision::deny},
      {page("/w/acme"), MediaCaptureType::display, PermissionDecision::deny},
      {kElsewhere, MediaCaptureType::microphone, PermissionDecision::deny},
      {std::nullopt, MediaCaptureType::microphone, PermissionDecision::deny},
  };
  for (const auto& c : cases) {
    // Views the owned frame string; it lives in the case, which outlasts the call.
    const auto frame = c.frame ? std::optional<std::string_view>(*c.frame) : std::nullopt;
    EXPECT_EQ(coordinator->decideMediaCapturePermission(frame, c.type), c.decision)
        << c.frame.value_or("(none)") << " " << static_cast<int>(c.type);
  }
}

// URL and progress observations are queued, so the model is unchanged until the drain. After the
// coordinator and the model are both released, a queued observation must drain without throwing.
TEST_F(WebViewCoordinatorTest, ObservationsReachTheModelLaterAndOnlyWhileItLives) {
  coordinator->urlDidChange(page("/w/acme"));
  coordinator->estimatedProgressDidChange(0.5);
  EXPECT_EQ(model->workspaceSlug.get(), std::nullopt);  // nothing at once
  EXPECT_EQ(model->loadProgress.get(), 0);
  queue.drain();
  EXPECT_EQ(model->workspaceSlug.get(), "acme");
  EXPECT_EQ(model->loadProgress.get(), 0.5);

  coordinator->urlDidChange(page("/w/beta"));
  coordinator.reset();
  model.reset();
  EXPECT_NO_THROW(queue.drain());
}

// didMoveToWindow queues a task that applies the theme to the view's host window and loads the
// first page, and it loads only once per coordinator.
TEST_F(WebViewCoordinatorTest, EnteringAWindowThemesItAndLoadsTheFirstPageOnce) {
  theme.appearance = true;
  auto viewWindow = std::make_shared<FakeWindow>();
  webView->hostWindow = viewWindow;

  coordinator->didMoveToWindow(webView, page("/app"));
  EXPECT_TRUE(webView->loads.empty());  // a main-queue task, not at once
  queue.drain();
  ASSERT_EQ(webView->loads.size(), 1u);
  EXPECT_EQ(webView->loads[0], WebRequest::page(page("/app")));
  ASSERT_FALSE(theme.appliedTo.empty());
  EXPECT_EQ(theme.appliedTo[0], viewWindow.get());

  coordinator->didMoveToWindow(webView, page("/app"));  // another window: no second load
  queue.drain();
  EXPECT_EQ(webView->loads.size(), 1u);

  // The temporary web view has no other owner, so it is released when the call returns, before the
  // queued task runs; the task must then do nothing.
  coordinator->didMoveToWindow(std::make_shared<FakeWebView>(), page("/app"));  // gone before the task runs
  EXPECT_NO_THROW(queue.drain());
  EXPECT_EQ(webView->loads.size(), 1u);
}

}  // namespace
}  // namespace bv::test
