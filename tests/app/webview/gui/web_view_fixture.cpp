/*
 * Provides a GUI test harness: a real app model over a reference server with recording fakes, plus
 * a real web engine view inside a GTK window, driven by spinning the GLib main loop until a
 * condition holds. The fake panels record each request and answer on a later idle turn, so no
 * callback runs inside the call that asked for it. Asynchronous engine calls (script evaluation,
 * snapshots) give their callback a heap-held shared_ptr, then wait in runMainLoopUntil for a done
 * flag and throw if the wait ends first. makeView stores the view and window that closeView later
 * tears down, and closeView waits until the engine releases the view's website data, so the next
 * view can reuse the folder.
 */
#include "web_view_fixture.h"

#include <cairo.h>
#include <glib.h>

#include <stdexcept>
#include <utility>

#include "app/model/app/url_encoding.h"
#include "app/model/web/web_address.h"
#include "app/webview/shell_message_channel.h"
#include "app/webview/website_data_store.h"
#include "core/files/xdg_paths.h"
#include "core/json/parse.h"
#include "core/net/url_parts.h"
#include "support/gtk/main_loop.h"
#include "support/http_client.h"
#include "support/platform_modules.h"

namespace bv::test {

namespace {

// Runs `fn` on a later turn of the main loop.
void later(std::function<void()> fn) {
  // The std::function is moved to the heap and handed to GLib with a destroy notify, so it is
  // freed when the source goes away, which returning G_SOURCE_REMOVE causes after the single call.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      +[](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Returns the value of the first query item named `name`, or an empty string when the URL does not
// split, has no query, yields no items, has no matching item, or the item has no value; e.g. for
// ...?state=ab&state=cd with name "state" it returns "ab".
std::string queryValue(const std::string& url, const std::string& name) {
  const auto parts = splitURL(url);
  if (!parts || !parts->query) return {};
  for (const auto& item : queryItems(*parts->query).value_or(std::vector<QueryItem>{})) {
    if (item.name == name) return item.value.value_or("");
  }
  return {};
}

}  // namespace

std::vector<std::string> RecordingAppearance::sources() const {
  std::vector<std::string> out;
  for (const auto& body : saved) {
    const auto source = body.find("source");
    // Adds exactly one entry per saved body so indices line up with `saved`; a missing or
    // non-string source becomes an empty string.
    out.push_back(source != body.end() && source->second.isString() ? source->second.asString() : "");
  }
  return out;
}

void FakePanels::alert(GtkWindow*, const std::string& message, std::function<void()> done) {
  alerts.push_back(message);
  // Deferring `done` to an idle turn means the view receives the answer asynchronously, as it
  // would from a real dialog.
  later(std::move(done));
}

void FakePanels::confirm(GtkWindow*, const std::string& message, std::function<void(bool)> done) {
  confirms.push_back(message);
  // The answer is captured when the request arrives, so changing confirmAnswer afterwards does not
  // alter a request already made.
  later([done = std::move(done), answer = confirmAnswer] { done(answer); });
}

void FakePanels::chooseFiles(GtkWindow*, bool allowsMultiple,
                             std::function<void(std::optional<std::vector<std::string>>)> done) {
  fileRequests.push_back(allowsMultiple);
  later([done = std::move(done), answer = filesAnswer] { done(answer); });
}

void FakePanels::chooseSaveDestination(GtkWindow*, const std::string& suggestedName,
                                       std::function<void(std::optional<std::string>)> done) {
  saveRequests.push_back(suggestedName);
  later([done = std::move(done), answer = saveAnswer] { done(answer); });
}

void FakePanels::askMicrophone(GtkWindow*, const std::string& host, std::function<void(bool)> done) {
  microphoneHosts.push_back(host);
  later([done = std::move(done), answer = microphoneAnswer] { done(answer); });
}

WebViewGuiTest::WebViewGuiTest() {
  runner->paired = true;  // entering a workspace opens no pairing flow
  background.immediate = true;
  // The model is built last, after the fakes it is handed have been configured.
  restartModel();
}

// Every test therefore ends with the engine having released the website data folder, even when the
// test never closed the view itself.
WebViewGuiTest::~WebViewGuiTest() { closeView(); }

void WebViewGuiTest::restartModel() {
  // Replaces `model` with a fresh one over the same Defaults file and fakes; makeView passes
  // whichever model is current, so a restart is closeView, restartModel, then makeView.
  model = AppModel::create(ShellConfig{server.origin()}, defaults, runner, nullptr, runner,
                           AppModel::Environment{.queue = queue,
                                                 .application = application,
                                                 .themeStore = theme,
                                                 .browser = browser,
                                                 .background = background,
                                                 .clock = clock});
}

// The header's default for extensionFolder calls this, so each fixture starts by pointing new
// views at the built extension.
std::filesystem::path builtShellExtensionFolder() { return builtPlatformModule(webview::kShellExtensionFolder); }

std::string WebViewGuiTest::websiteDataFolder() const {
  // Recomputed from applicationSupportDirectory() on each call, so views made across restarts
  // within one test get the same folder.
  return webview::websiteDataFolder(applicationSupportDirectory()).string();
}

std::shared_ptr<BrivantaWebView> WebViewGuiTest::makeView(bool focused) {
  // The view receives the model that is current at this moment, and windowFor is left empty.
  view = BrivantaWebView::create(model,
                                 BrivantaWebView::Environment{.queue = queue,
                                                              .application = application,
                                                              .urls = opener,
                                                              .appearance = appearance,
                                                              .panels = panels,
                                                              .websiteDataFolder = websiteDataFolder(),
                                                              .extensionFolder = extensionFolder,
                                                              .windowFor = {}},
                                 true);
  // An offscreen window still realizes and lays out the widget, so pages load and render with
  // nothing shown; a toplevel window is used when the test needs real keyboard focus.
  window = focused ? gtk_window_new(GTK_WINDOW_TOPLEVEL) : gtk_offscreen_window_new();
  // This size is the view's size, which is also the size snapshot() captures.
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 700);
  gtk_container_add(GTK_CONTAINER(window), view->widget());
  gtk_widget_show_all(window);
  if (focused) {
    // Presenting the window and then focusing the engine widget lets input events reach the page.
    gtk_window_present(GTK_WINDOW(window));
    gtk_widget_grab_focus(view->widget());
  }
  return view;
}

void WebViewGuiTest::closeView() {
  // The engine lets the view's website data go in its own time, after the
  // view; a view made before that would share the folder with it.
  bool released = false;
  // The data manager is fetched before the view is dropped, because it cannot be reached through
  // the view afterwards.
  GObject* data = view ? G_OBJECT(webkit_web_view_get_website_data_manager(view->engineView())) : nullptr;
  const GWeakNotify notify = +[](gpointer flag, GObject*) { *static_cast<bool*>(flag) = true; };
  // The weak reference sets `released` when the manager is finalized, which is the point at which
  // the folder is free for another view.
  if (data) g_object_weak_ref(data, notify, &released);
  view.reset();
  if (window) gtk_widget_destroy(window);
  window = nullptr;
  if (!data) return;
  // The wait runs the main loop because the release happens during main-loop work; a timeout is
  // recorded as a non-fatal failure and teardown continues.
  EXPECT_TRUE(runMainLoopUntil([&] { return released; }, "the engine lets the view's website data go"));
  // On timeout the weak reference is removed, because `released` lives in this stack frame and a
  // later notify would otherwise write to it after return.
  if (!released) g_object_weak_unref(data, notify, &released);
}

std::string WebViewGuiTest::evaluate(const std::string& expression) {
  struct Result {
    bool done = false;
    std::string json;
    std::string error;
  };
  // Result is shared between this frame and the callback: if the wait times out and throws, the
  // callback's copy keeps Result alive until the callback finally runs.
  auto result = std::make_shared<Result>();
  webkit_web_view_evaluate_javascript(
      view->engineView(), expression.c_str(), -1, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* async, gpointer data) {
        // Takes ownership of the heap copy created below, so it is deleted on every path through
        // the callback.
        std::unique_ptr<std::shared_ptr<Result>> result(static_cast<std::shared_ptr<Result>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), async, &error);
        if (value) {
          // When the value converts to no JSON text, the result reads "undefined" instead of an
          // empty string.
          char* text = jsc_value_to_json(value, 0);
          (*result)->json = text ? text : "undefined";
          g_free(text);
          g_object_unref(value);
        } else {
          (*result)->error = error ? error->message : "no value";
          g_clear_error(&error);
        }
        (*result)->done = true;
      },
      new std::shared_ptr<Result>(result));
  // Both a timeout and a script error throw, so callers can compare the JSON text directly; e.g. a
  // string 1 comes back as "\"1\"", quotes included.
  if (!runMainLoopUntil([&] { return result->done; }, "the page answers"))
    throw std::runtime_error("the page did not answer: " + expression);
  if (!result->error.empty()) throw std::runtime_error("script failed: " + result->error + ": " + expression);
  return result->json;
}

::testing::AssertionResult WebViewGuiTest::waitForPage(const std::string& path, std::chrono::milliseconds limit) {
  return runMainLoopUntil(
      [&] {
        const char* uri = webkit_web_view_get_uri(view->engineView());
        // Needs both the exact server URL for `path` and no load in progress, so a page that is
        // still loading, or one redirected elsewhere, keeps the wait going.
        return uri && std::string(uri) == server.url(path) && !webkit_web_view_is_loading(view->engineView());
      },
      "the view has loaded " + path, limit);
}

::testing::AssertionResult WebViewGuiTest::waitForLoadsToEnd() {
  // The script round trip comes first so that a load started by earlier actions is already
  // announced; checking is_loading straight away could see an idle view before that load began.
  evaluate("true");
  return runMainLoopUntil([&] { return !webkit_web_view_is_loading(view->engineView()); }, "the view's loads end");
}

::testing::AssertionResult WebViewGuiTest::outlast(double seconds) {
  // A timer of the same length, started after the view's: the main loop
  // runs the view's first.
  bool passed = false;
  // The seconds are converted to whole milliseconds by truncation; e.g. 0.5 becomes 500.
  g_timeout_add(
      static_cast<guint>(seconds * 1000),
      +[](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &passed);
  return runMainLoopUntil([&] { return passed; }, "the load's time limit has passed");
}

void WebViewGuiTest::signIn() {
  // A fatal assertion here returns from signIn only, not from the calling test.
  ASSERT_EQ(model->phase.get().kind, AppPhase::Kind::welcome) << "sign-in starts from the welcome view";
  model->beginBrowserSignIn();
  ASSERT_FALSE(browser.made.empty());
  // The URL the model asked the fake browser to open carries the state and code_challenge values
  // that the approve form below sends back.
  const std::string signInURL = browser.made.back().url;

  // What the user's browser does: show the page, and approve it.
  const auto shown = httpGet(signInURL);
  ASSERT_EQ(shown.status, 200) << shown.body;
  const std::string form = formEncoded(
      {{"state", queryValue(signInURL, "state")}, {"code_challenge", queryValue(signInURL, "code_challenge")}});
  const auto approved =
      httpPost(server.url("/desktop/sign-in/approve"), form, {{"Content-Type", "application/x-www-form-urlencoded"}});
  // Approval answers with a 303 whose location header is the app's custom-scheme callback URL.
  ASSERT_EQ(approved.status, 303) << approved.body;
  const std::string callback = approved.header("location");
  ASSERT_TRUE(callback.starts_with("com.brivanta.mac://desktop-auth/finish?")) << callback;

  // Calling the completion stored by the fake browser stands for the system browser following that
  // redirect; the model then finishes the exchange inside the view.
  browser.made.back().completion(callback, std::nullopt);
  ASSERT_TRUE(
      runMainLoopUntil([&] { return model->phase.get().kind == AppPhase::Kind::signedIn; }, "the app is signed in"))
      << "phase " << model->phase.get() << ", view at " << model->webView()->url().value_or("(none)")
      << "\nserver: " << server.stderrText();
  // Sign-in is complete only once the workspace page has loaded, so callers continue from a loaded
  // workspace.
  ASSERT_TRUE(waitForPage("/w/acme"));
}

std::vector<json::Object> WebViewGuiTest::requests() {
  std::vector<json::Object> out;
  const auto log = json::parse(server.requestsJson());
  // Each logged entry becomes one object, kept in the server's order.
  for (const auto& entry : log.asObject().at("requests").asArray()) out.push_back(entry.asObject());
  return out;
}

std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> WebViewGuiTest::snapshot() {
  struct Shot {
    bool done = false;
    cairo_surface_t* surface = nullptr;
  };
  auto shot = std::make_shared<Shot>();
  webkit_web_view_get_snapshot(
      view->engineView(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes ownership of the heap copy created below, so it is deleted on every path through
        // the callback.
        std::unique_ptr<std::shared_ptr<Shot>> shot(static_cast<std::shared_ptr<Shot>*>(data));
        (*shot)->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        (*shot)->done = true;
      },
      new std::shared_ptr<Shot>(shot));
  // A timed-out wait and an engine failure (a null surface; the error itself is ignored) both
  // throw.
  if (!runMainLoopUntil([&] { return shot->done; }, "the snapshot is taken") || !shot->surface) {
    throw std::runtime_error("the engine made no snapshot of the page");
  }
  // cairo_surface_destroy runs when the caller drops the returned pointer.
  return {shot->surface, cairo_surface_destroy};
}

void WebViewGuiTest::savePNG(const std::string& name) {
  const auto surface = snapshot();
  // The folder is created if missing and `name` is used exactly as given, so callers include the
  // .png extension.
  const std::filesystem::path folder = BV_SCREENSHOT_DIR;
  std::filesystem::create_directories(folder);
  // A write failure is recorded as a non-fatal failure instead of stopping the test.
  EXPECT_EQ(cairo_surface_write_to_png(surface.get(), (folder / name).c_str()), CAIRO_STATUS_SUCCESS);
}

}  // namespace bv::test
