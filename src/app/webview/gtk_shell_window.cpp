/*
 * Holds a reference to a GTK window from construction to destruction, and forwards present and
 * hide to it.
 */
#include "app/webview/gtk_shell_window.h"

namespace bv {

GtkShellWindow::GtkShellWindow(GtkWindow* window) : window_(GTK_WINDOW(g_object_ref(window))) {}

GtkShellWindow::~GtkShellWindow() { g_object_unref(window_); }

void GtkShellWindow::present() { gtk_window_present(window_); }

void GtkShellWindow::hide() { gtk_widget_hide(GTK_WIDGET(window_)); }

}  // namespace bv
