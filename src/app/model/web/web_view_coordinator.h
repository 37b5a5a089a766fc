#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/model/app/app_model.h"
#include "app/model/app/application_shell.h"
#include "app/model/web/shell_appearance_receiver.h"
#include "app/model/web/workspace_web_view.h"
#include "core/concurrency/main_queue.h"

namespace bv {

// Everything the workspace web view decides: which pages it loads, hands to
// the user's browser or refuses, what the page's script messages do, which
// media the page may ask for, and what it reports to the app model. The
// toolkit's view only translates its engine's events into these calls.
// Main thread.
//
// Every decision is answered through a handler that is called exactly once,
// before anything the decision sets off (a browser opening, a session
// expiry that loads another page), so that load is never the one refused.
class WebViewCoordinator {
 public:
  struct Environment {
    MainQueue& queue;
    ApplicationShell& application;
    ShellAppearanceReceiver& appearance;
    // Hands an address to the user's default browser.
    std::function<void(const std::string&)> openInBrowser;
  };

  struct NavigationAction {
    std::optional<std::string> url;
    // None when the engine does not say which frame the action is for: then
    // what depends on the frame is left to the response, which names it.
    std::optional<bool> isMainFrame;
    // A link the user activated.
    bool isUserActivatedLink = false;
    // The action asks for a new window, which createWebView decides.
    bool isNewWindow = false;
  };
  enum class ActionPolicy { allow, cancel };

  struct NavigationResponse {
    std::optional<std::string> url;
    bool isMainFrame = false;
    // The HTTP status; 0 for an answer that was not HTTP.
    std::int64_t status = 0;
    bool canShowMIMEType = true;
  };
  enum class ResponsePolicy { allow, cancel, download };

  enum class MediaCaptureType { microphone, camera, cameraAndMicrophone, display };
  // prompt: the user is asked.
  enum class PermissionDecision { prompt, deny };

  // The model is held for as long as the coordinator lives.
  WebViewCoordinator(std::shared_ptr<AppModel> model, Environment environment);

  const std::shared_ptr<AppModel>& model() const { return model_; }

  // --- Script messages ---
  // A message of the "brivantaShell" channel with the address and the
  // security origin ("null" when opaque) of the document that sent it, and
  // its body as JSON text (none when the body has no JSON form). Counts only
  // from the workspace's own documents: origin and http(s) address on the
  // server's origin.
  void didReceiveScriptMessage(std::optional<std::string_view> frameURL, std::optional<std::string_view> frameOrigin,
                               std::optional<std::string_view> bodyJSON);

  // --- Navigation ---
  void decidePolicy(const NavigationAction& action, const std::function<void(ActionPolicy)>& decisionHandler);
  void decidePolicy(const NavigationResponse& response, const std::function<void(ResponsePolicy)>& decisionHandler);
  // A main-frame load finished; `url` is the web view's address.
  void didFinishNavigation(std::optional<std::string_view> url);
  // A main-frame load failed. A page the main frame may not show, which it
  // was only loading for want of a frame at the action stage (and which
  // failed before its response), is refused as such rather than reported as
  // a failure.
  void didFailNavigation(std::optional<std::string_view> failingURL, NavigationErrorKind error);
  void webContentProcessDidTerminate(WorkspaceWebView& webView);

  // --- Windows and media ---
  // Which document asked for a new window, as far as the view can tell.
  enum class WindowOpener {
    // A workspace document: one that may use the page channel itself.
    workspaceDocument,
    // Any other (a sandboxed, opaque or foreign one), or one the view
    // cannot tell.
    other,
  };
  // The page asked for a new window. None is ever made. A workspace
  // document's new window loads in `webView` when the view may show it;
  // any other document's never does: what it asked for opens in the browser,
  // so that it gets no document that has more than it had.
  void createWebView(WorkspaceWebView& webView, std::optional<std::string_view> url, WindowOpener opener);
  // `frameURL` is the address of the frame that asks.
  PermissionDecision decideMediaCapturePermission(std::optional<std::string_view> frameURL,
                                                  MediaCaptureType type) const;

  // --- Observations ---
  // Each reaches the model through the main queue, never at once, and only
  // while the model lives.
  void urlDidChange(std::optional<std::string> url);
  void estimatedProgressDidChange(double progress);
  // The view entered a window: the saved theme goes on that window and the
  // first page loads (once per view).
  void didMoveToWindow(std::weak_ptr<WorkspaceWebView> webView, std::string firstURL);

 private:
  void showSettings();
  void refuseInMainFrame(std::string_view url);

  std::shared_ptr<AppModel> model_;
  Environment environment_;
};

}  // namespace bv
