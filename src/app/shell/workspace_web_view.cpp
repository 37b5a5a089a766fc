/*
 * Fills the web view environment with the data and extension folders and a window lookup, creates
 * the view, and mounts its widget in the main window. A failed creation is logged and yields null,
 * and nothing is mounted.
 */
#include "app/shell/workspace_web_view.h"

#include <exception>
#include <string>
#include <utility>

#include "app/webview/gtk_shell_window.h"
#include "app/webview/shell_message_channel.h"
#include "app/webview/website_data_store.h"
#include "core/files/xdg_paths.h"
#include "core/log/log.h"

namespace bv {

std::shared_ptr<BrivantaWebView> showWorkspaceWebView(const std::shared_ptr<AppModel>& model, MainWindow& window,
                                                      BrivantaWebView::Environment environment) {
  environment.websiteDataFolder = webview::websiteDataFolder(applicationSupportDirectory());
  environment.extensionFolder = webview::shellExtensionFolderBesideSelf();
  // The lookup reuses the main window's shell window for that GTK window and wraps any other in a
  // new GtkShellWindow; it holds window by reference.
  environment.windowFor = [&window](GtkWindow* shown) -> std::shared_ptr<ShellWindow> {
    if (shown == GTK_WINDOW(window.gobj())) return window.shellWindow();
    return std::make_shared<GtkShellWindow>(shown);
  };
  std::shared_ptr<BrivantaWebView> view;
  try {
    view = BrivantaWebView::create(model, std::move(environment), true);
  } catch (const std::exception& error) {
    // Without its website data the workspace cannot keep a session.
    log::error(log::domain::app,
               std::string("the workspace view cannot start: ") + error.what() + "; the window shows no workspace");
    return nullptr;
  }
  window.setWebView(*Glib::wrap(view->widget()));
  return view;
}

}  // namespace bv
