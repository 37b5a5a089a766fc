#pragma once

#include <memory>

#include "app/model/app/app_model.h"
#include "app/views/main_window.h"
#include "app/webview/brivanta_web_view.h"

namespace bv {

// The workspace web view in the main window, which the model holds weakly:
// it loads the first page the model asks for at once, and the app leaves
// "Opening Brivanta" from there. `environment`'s folders and window lookup
// are filled here. None when it cannot start (said in the log).
std::shared_ptr<BrivantaWebView> showWorkspaceWebView(const std::shared_ptr<AppModel>& model, MainWindow& window,
                                                      BrivantaWebView::Environment environment);

}  // namespace bv
