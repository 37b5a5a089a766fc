#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/model/app/shell_window.h"

namespace bv {

// A page load of the workspace web view (default cache policy).
struct WebRequest {
  std::string url;
  std::string method = "GET";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  double timeoutSeconds = 60;

  // A plain GET of a page.
  static WebRequest page(std::string url) { return {std::move(url), "GET", {}, {}, 60}; }
  bool operator==(const WebRequest&) const = default;
};

// Why a page load failed, as the model tells failures apart.
enum class NavigationErrorKind {
  cancelled,             // replaced by a newer load
  frameLoadInterrupted,  // became a download, or refused by the policy
  other,
};

// The workspace web view as the app model drives it. Main thread.
class WorkspaceWebView {
 public:
  virtual ~WorkspaceWebView() = default;
  virtual std::optional<std::string> url() const = 0;
  virtual void load(const WebRequest& request) = 0;
  // The result and any script error are not looked at.
  virtual void evaluateScript(const std::string& script) = 0;
  // Every kind of website data (cookies, page storage) of the persistent
  // store; `done` is called once the store is empty, or with the reason it
  // is not. Loads asked for meanwhile wait for it.
  using RemovalDone = std::function<void(std::optional<std::string> failure)>;
  virtual void removeAllWebsiteData(RemovalDone done) = 0;
  // The window the view is in, if any.
  virtual std::shared_ptr<ShellWindow> window() const = 0;
};

}  // namespace bv
