// The memory floor the app is measured against: a GTK 3 window holding one
// WebKitGTK view that shows the page named on the command line, nothing else.
// Prints "first frame drawn" once the window's first frame with its content
// is drawn, and "loaded" once the page has finished loading.
//   bare_webview http://127.0.0.1:<port>/
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::printf("loaded\n");
  std::fflush(stdout);
}

bool contentDrawn = false;
gulong firstFrame = 0;

gboolean drawn(GtkWidget*, cairo_t*, gpointer) {
  contentDrawn = true;
  return FALSE;
}

void afterPaint(GdkFrameClock* clock, gpointer) {
  if (!contentDrawn) return;
  g_signal_handler_disconnect(clock, firstFrame);
  std::printf("first frame drawn\n");
  std::fflush(stdout);
}

void realized(GtkWidget* window, gpointer) {
  if (!firstFrame) {
    firstFrame = g_signal_connect(gtk_widget_get_frame_clock(window), "after-paint", G_CALLBACK(afterPaint), nullptr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: bare_webview <address>\n");
    return 2;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // The app's main window opens at this size.
  gtk_window_set_default_size(GTK_WINDOW(window), 1120, 760);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(window, "draw", G_CALLBACK(drawn), nullptr);
  g_signal_connect(window, "realize", G_CALLBACK(realized), nullptr);
  GtkWidget* view = webkit_web_view_new();
  g_signal_connect(view, "load-changed", G_CALLBACK(loadChanged), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
