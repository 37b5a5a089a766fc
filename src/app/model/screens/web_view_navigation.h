#pragma once

namespace bv {

// What the Navigate menu asks of the workspace web view. The web view that
// the app model holds adopts it beside WorkspaceWebView. Main thread.
class WebViewNavigation {
 public:
  virtual ~WebViewNavigation() = default;
  virtual void reload() = 0;
  virtual bool canGoBack() const = 0;
  virtual void goBack() = 0;
  virtual bool canGoForward() const = 0;
  virtual void goForward() = 0;
  virtual double pageZoom() const = 0;
  virtual void setPageZoom(double zoom) = 0;
};

}  // namespace bv
