#pragma once

#include <cairo.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/app/app_model.h"
#include "app/model/app_fakes.h"
#include "app/webview/brivanta_web_view.h"
#include "core/concurrency/clock.h"
#include "core/json/value.h"
#include "core/settings/defaults.h"
#include "platform/linux/glib/glib_main_queue.h"
#include "support/gtk/main_loop.h"
#include "support/reference_server.h"
#include "support/temp_dir.h"

namespace bv::test {

class FakeOpener final : public UrlOpening {
 public:
  std::vector<std::string> opened;
  bool open(const std::string& url) override {
    opened.push_back(url);
    return true;
  }
};

// Keeps every appearance body; all count as valid themes.
class RecordingAppearance final : public ShellAppearanceReceiver {
 public:
  std::vector<json::Object> saved;
  bool saveShellAppearance(const json::Object& body) override {
    saved.push_back(body);
    return true;
  }
  // The "source" members of the saved bodies, in order.
  std::vector<std::string> sources() const;
};

// Panels that answer as told, a moment later (as a person would), and keep
// what they were asked.
class FakePanels final : public WebViewPanels {
 public:
  std::vector<std::string> alerts;
  std::vector<std::string> confirms;
  bool confirmAnswer = true;
  std::vector<bool> fileRequests;  // allowsMultiple of each
  std::optional<std::vector<std::string>> filesAnswer;
  std::vector<std::string> saveRequests;  // suggested names
  std::optional<std::string> saveAnswer;
  std::vector<std::string> microphoneHosts;
  bool microphoneAnswer = true;

  void alert(GtkWindow*, const std::string& message, std::function<void()> done) override;
  void confirm(GtkWindow*, const std::string& message, std::function<void(bool)> done) override;
  void chooseFiles(GtkWindow*, bool allowsMultiple,
                   std::function<void(std::optional<std::vector<std::string>>)> done) override;
  void chooseSaveDestination(GtkWindow*, const std::string& suggestedName,
                             std::function<void(std::optional<std::string>)> done) override;
  void askMicrophone(GtkWindow*, const std::string& host, std::function<void(bool)> done) override;
};

// The page channel's extension as this build tree made it.
std::filesystem::path builtShellExtensionFolder();

// A real app model over the reference server, with fakes for everything the
// web view does not own, and the web view itself in an offscreen window.
class WebViewGuiTest : public ::testing::Test {
 public:
  WebViewGuiTest();
  ~WebViewGuiTest() override;

  // A new model over the same defaults, as a restart of the app makes.
  void restartModel();
  // The view, placed in a window: its first page starts loading. An
  // offscreen window, or a window on the display that takes the input focus.
  std::shared_ptr<BrivantaWebView> makeView(bool focused = false);
  // Takes the view out of its window and drops it.
  void closeView();

  std::string websiteDataFolder() const;
  // The page's value of a script expression, as JSON text (bounded wait).
  std::string evaluate(const std::string& expression);
  // Waits until the view shows a page at `path` of the server and it finished loading.
  ::testing::AssertionResult waitForPage(const std::string& path, std::chrono::milliseconds limit = kMainLoopLimit);
  // A round trip through the page's process, then the end of any load: a
  // load that what came before started (a link followed, a reload) has been
  // announced by then, and has ended.
  ::testing::AssertionResult waitForLoadsToEnd();
  // Runs the main loop for as long as a load given `seconds` may take,
  // counted from now: a time limit the view set before has passed.
  ::testing::AssertionResult outlast(double seconds);
  // The browser sign-in as a user walks it: the server's page approved by a
  // scripted client, the callback handed to the model, and the exchange
  // inside the view. Returns when the workspace is on screen.
  void signIn();
  // Requests the server logged, as {"method","path","query","headers","body"} objects.
  std::vector<json::Object> requests();
  // The page as the engine renders it afresh (not what the screen shows),
  // at the view's size.
  std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> snapshot();
  void savePNG(const std::string& name);

  ReferenceServer server;
  TempDir folders;
  Defaults defaults{folders.path() / "defaults.json"};
  GLibMainQueue queue;
  SystemClock clock;
  FakeApplication application;
  FakeThemeStore theme;
  FakeBrowser browser;
  ManualBackgroundWork background;
  FakeOpener opener;
  RecordingAppearance appearance;
  FakePanels panels;
  std::shared_ptr<FakeRunnerController> runner = std::make_shared<FakeRunnerController>();
  std::shared_ptr<AppModel> model;
  // Where the next view has the engine find the page channel's extension.
  std::optional<std::filesystem::path> extensionFolder = builtShellExtensionFolder();
  std::shared_ptr<BrivantaWebView> view;
  GtkWidget* window = nullptr;
};

}  // namespace bv::test
