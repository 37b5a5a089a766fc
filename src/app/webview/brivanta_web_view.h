#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/model/app/app_model.h"
#include "app/model/screens/web_view_navigation.h"
#include "app/model/shell/url_opening.h"
#include "app/model/web/new_window_requests.h"
#include "app/model/web/web_view_coordinator.h"
#include "app/model/web/workspace_web_view.h"
#include "app/webview/shell_message_channel.h"
#include "app/webview/web_view_panels.h"
#include "bv/bundle_info.h"

namespace bv {

// The workspace web view: a WebKitGTK view with the shell's user agent, its
// persistent website data, the page's "brivantaShell" channel, and the
// coordinator's decisions on every navigation, response, new window, panel,
// permission and download. Nothing loads before the view is in a window; the
// first page loads then, once. Main thread.
class BrivantaWebView final : public WorkspaceWebView,
                              public WebViewNavigation,
                              public std::enable_shared_from_this<BrivantaWebView> {
 public:
  // The application name the engine appends to its standard user agent.
  static constexpr const char* kApplicationName = "BrivantaMac";
  static constexpr const char* kApplicationVersion = bundle::kVersion;

  struct Environment {
    MainQueue& queue;
    ApplicationShell& application;
    // Pages the view hands to the user's browser.
    UrlOpening& urls;
    ShellAppearanceReceiver& appearance;
    WebViewPanels& panels;
    // The persistent store's folder (see websiteDataFolder).
    std::filesystem::path websiteDataFolder;
    // The folder of the page channel's web process extension (see
    // shellExtensionFolderBesideSelf).
    std::optional<std::filesystem::path> extensionFolder;
    // The window as the models see it; by default a GtkShellWindow.
    std::function<std::shared_ptr<ShellWindow>(GtkWindow*)> windowFor;
  };

  // Makes the view, tells the model about it and asks it for the first page.
  // Throws FileError when the website data folder cannot be made private.
  static std::shared_ptr<BrivantaWebView> create(std::shared_ptr<AppModel> model, Environment environment,
                                                 bool isVisible);
  ~BrivantaWebView() override;
  BrivantaWebView(const BrivantaWebView&) = delete;
  BrivantaWebView& operator=(const BrivantaWebView&) = delete;

  // The widget to place in a window; it stays loaded while hidden.
  GtkWidget* widget() const { return GTK_WIDGET(view_); }
  WebKitWebView* engineView() const { return view_; }
  WebViewCoordinator& coordinator() { return coordinator_; }

  // Shows or hides the view without reloading it, and puts the saved theme
  // on its window.
  void update(bool isVisible);

  std::optional<std::string> url() const override;
  void load(const WebRequest& request) override;
  void evaluateScript(const std::string& script) override;
  void removeAllWebsiteData(RemovalDone done) override;
  std::shared_ptr<ShellWindow> window() const override;

  void reload() override;
  bool canGoBack() const override;
  void goBack() override;
  bool canGoForward() const override;
  void goForward() override;
  double pageZoom() const override;
  void setPageZoom(double zoom) override;

 private:
  BrivantaWebView(std::shared_ptr<AppModel> model, Environment environment);
  void build(bool isVisible);
  GtkWindow* toplevel() const;
  bool isFormPageURL(const char* uri) const;
  void startLoadTimer(double seconds);
  void restartLoadTimer();
  void stopLoadTimer();
  void watchMainResource();
  // The page on screen, and the document its main frame holds, are on the
  // workspace's origin.
  bool showsWorkspacePage() const;
  void noteWindowRequest(const webview::WindowRequestNote& note);
  // Opens the new window at `url` once its opener is known.
  NewWindowRequests::Decided windowAt(std::string url);

  // Engine events.
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer);
  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer);
  static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static gboolean onRunFileChooser(WebKitWebView*, WebKitFileChooserRequest*, gpointer);
  static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog*, gpointer);
  static gboolean onPermissionRequest(WebKitWebView*, WebKitPermissionRequest*, gpointer);
  static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);
  static void onURIChanged(WebKitWebView*, GParamSpec*, gpointer);
  static void onProgressChanged(WebKitWebView*, GParamSpec*, gpointer);
  static void onHierarchyChanged(GtkWidget*, GtkWidget*, gpointer);
  static gboolean onUserMessage(WebKitWebView*, WebKitUserMessage*, gpointer);
  static void onDownloadStarted(WebKitWebContext*, WebKitDownload*, gpointer);
  static gboolean onDecideDestination(WebKitDownload*, gchar*, gpointer);

  Environment environment_;
  WebViewCoordinator coordinator_;
  std::string firstURL_;
  WebKitWebsiteDataManager* dataManager_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;

  // The new windows the workspace's own documents asked for.
  NewWindowRequests windowRequests_;

  // The page that submits a form POST stands in for the POST's own load,
  // which alone the model hears about: nothing that names the page's own
  // address reaches the model.
  std::optional<std::string> formPageURL_;
  // The current load failed; the engine still ends it with a finish.
  bool loadFailed_ = false;

  // Loads wait for the removals of website data under way; the last one
  // asked for is done when they end.
  int removalsUnderWay_ = 0;
  std::optional<WebRequest> loadAfterRemoval_;

  // A load the app asked for is given up when its page makes no progress
  // in time.
  guint loadTimer_ = 0;
  double loadTimeoutSeconds_ = 0;
  bool loadTimedOut_ = false;
};

}  // namespace bv
