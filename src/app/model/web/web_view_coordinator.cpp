#include "app/model/web/web_view_coordinator.h"

#include <utility>

#include "app/model/app/deep_link.h"
#include "app/model/web/shell_message.h"
#include "core/json/errors.h"
#include "core/json/parse.h"
#include "core/log/log.h"

namespace bv {

using Decision = NavigationPolicy::Decision;

WebViewCoordinator::WebViewCoordinator(std::shared_ptr<AppModel> model, Environment environment)
    : model_(std::move(model)), environment_(std::move(environment)) {}

void WebViewCoordinator::showSettings() {
  environment_.application.activate();
  environment_.application.showSettingsWindow();
}

// What follows a page the main frame may not show: the browser gets a page of
// another origin; a sign-in page means the web session is gone.
void WebViewCoordinator::refuseInMainFrame(std::string_view url) {
  const auto& policy = model_->policy();
  switch (policy.decide(url, true)) {
    case Decision::openInBrowser: environment_.openInBrowser(std::string(url)); break;
    case Decision::cancel:
      if (policy.requiresBrowserAuth(url)) model_->sessionDidExpire();
      break;
    case Decision::allow: break;
  }
}

void WebViewCoordinator::didReceiveScriptMessage(std::optional<std::string_view> frameURL,
                                                 std::optional<std::string_view> frameOrigin,
                                                 std::optional<std::string_view> bodyJSON) {
  const auto& policy = model_->policy();
  // The address alone is not enough: a sandboxed frame keeps its address on
  // the origin but has an opaque one of its own.
  if (!frameURL || !policy.isSameOrigin(*frameURL) || !frameOrigin || *frameOrigin != policy.serializedOrigin() ||
      !bodyJSON) {
    return;
  }
  std::optional<ShellMessage> message;
  try {
    message = parseShellMessage(json::parse(*bodyJSON));
  } catch (const json::DecodeError& error) {
    // Not a body the page could have meant for us. Only where it broke is
    // logged: the body is the page's.
    log::debug(log::domain::app, "a page message is not JSON (" + std::string(error.what()) + "); it is dropped");
    return;
  }
  if (!message) return;

  switch (message->type) {
    case ShellMessage::Type::signedOut: model_->pageSignedOut(); break;
    case ShellMessage::Type::openNativeSettings: showSettings(); break;
    case ShellMessage::Type::appearance: {
      if (model_->handSavedAppearanceToPage()) break;
      if (!environment_.appearance.saveShellAppearance(message->body)) break;
      auto window = model_->mainWindow();
      if (!window) {
        if (auto view = model_->webView()) window = view->window();
      }
      if (window) model_->themeStore().applyAppearance(*window);
      break;
    }
  }
}

void WebViewCoordinator::decidePolicy(const NavigationAction& action,
                                      const std::function<void(ActionPolicy)>& decisionHandler) {
  if (!action.url) {
    decisionHandler(ActionPolicy::cancel);
    return;
  }
  const std::string& url = *action.url;
  if (action.isUserActivatedLink) {
    if (const auto route = DeepLink::route(url); route && route->kind == DeepLinkRoute::Kind::settings) {
      decisionHandler(ActionPolicy::cancel);
      showSettings();
      return;
    }
  }

  const auto& policy = model_->policy();
  if (!action.isMainFrame || action.isNewWindow) {
    // The frame is unknown, or the window does not exist yet. Allowed
    // everywhere and refused everywhere are answered now; a page of another
    // origin (browser or nothing) and a sign-in page (session expiry or
    // nothing) wait for their response, or for the window's creation, where
    // the document that asked is known.
    const Decision asMainFrame = policy.decide(url, true);
    const bool refusedEverywhere = asMainFrame == Decision::cancel && !policy.requiresBrowserAuth(url);
    decisionHandler(refusedEverywhere ? ActionPolicy::cancel : ActionPolicy::allow);
    return;
  }

  if (policy.decide(url, *action.isMainFrame) == Decision::allow) {
    decisionHandler(ActionPolicy::allow);
    return;
  }
  decisionHandler(ActionPolicy::cancel);
  if (*action.isMainFrame) refuseInMainFrame(url);
}

void WebViewCoordinator::decidePolicy(const NavigationResponse& response,
                                      const std::function<void(ResponsePolicy)>& decisionHandler) {
  const auto& policy = model_->policy();
  if (response.url && response.isMainFrame) {
    model_->mainFrameResponse(*response.url, response.status);
    if (policy.decide(*response.url, true) != Decision::allow) {
      decisionHandler(ResponsePolicy::cancel);
      refuseInMainFrame(*response.url);
      return;
    }
  } else if (response.url && policy.decide(*response.url, false) != Decision::allow) {
    // A sub-frame whose action could not be told from the main frame's.
    decisionHandler(ResponsePolicy::cancel);
    return;
  }
  decisionHandler(response.canShowMIMEType ? ResponsePolicy::allow : ResponsePolicy::download);
}

void WebViewCoordinator::didFinishNavigation(std::optional<std::string_view> url) {
  if (url) model_->didFinishMainFrame(*url);
}

void WebViewCoordinator::didFailNavigation(std::optional<std::string_view> failingURL, NavigationErrorKind error) {
  if (error == NavigationErrorKind::other && failingURL &&
      model_->policy().decide(*failingURL, true) != Decision::allow) {
    refuseInMainFrame(*failingURL);
    return;
  }
  model_->navigationFailed(error);
}

void WebViewCoordinator::webContentProcessDidTerminate(WorkspaceWebView& webView) {
  model_->webContentProcessDidTerminate(webView);
}

void WebViewCoordinator::createWebView(WorkspaceWebView& webView, std::optional<std::string_view> url,
                                       WindowOpener opener) {
  if (!url) return;
  const auto& policy = model_->policy();
  const Decision decision = policy.decide(*url, true);
  if (opener == WindowOpener::workspaceDocument) {
    if (decision == Decision::allow) {
      webView.load(WebRequest::page(std::string(*url)));
    } else {
      refuseInMainFrame(*url);
    }
    return;
  }
  // In this view the page would have the workspace's origin and channel,
  // and a sign-in page would end the session: neither is the asker's to have.
  if (decision != Decision::cancel || policy.requiresBrowserAuth(*url)) environment_.openInBrowser(std::string(*url));
}

WebViewCoordinator::PermissionDecision WebViewCoordinator::decideMediaCapturePermission(
    std::optional<std::string_view> frameURL, MediaCaptureType type) const {
  if (!frameURL || !model_->policy().isSameOrigin(*frameURL)) return PermissionDecision::deny;
  return type == MediaCaptureType::microphone ? PermissionDecision::prompt : PermissionDecision::deny;
}

void WebViewCoordinator::urlDidChange(std::optional<std::string> url) {
  if (!url) return;
  environment_.queue.post([model = std::weak_ptr<AppModel>(model_), url = std::move(*url)] {
    if (auto live = model.lock()) live->didChangeLocation(url);
  });
}

void WebViewCoordinator::estimatedProgressDidChange(double progress) {
  environment_.queue.post([model = std::weak_ptr<AppModel>(model_), progress] {
    if (auto live = model.lock()) live->webViewProgressChanged(progress);
  });
}

void WebViewCoordinator::didMoveToWindow(std::weak_ptr<WorkspaceWebView> webView, std::string firstURL) {
  environment_.queue.post(
      [model = std::weak_ptr<AppModel>(model_), webView = std::move(webView), firstURL = std::move(firstURL)] {
        auto live = model.lock();
        auto view = webView.lock();
        if (!live || !view) return;
        if (auto window = view->window(); window && live->themeStore().hasAppearance()) {
          live->themeStore().applyAppearance(*window);
        }
        live->loadInitialWebPageIfNeeded(view, firstURL);
      });
}

}  // namespace bv
