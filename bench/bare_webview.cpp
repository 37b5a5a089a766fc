// The floor the app is measured against: a GTK 3 window holding one WebKitGTK
// view that shows the page named on the command line, nothing else.
// Prints "first frame drawn" once the window's first frame with its content
// is drawn, "loaded" once the page has finished loading, and "page drawn"
// once the page's pixels are on screen (a frame at or after "loaded" in which
// the view's area is no longer one plain colour).
//   bare_webview [--cookies FILE] http://127.0.0.1:<port>/
// --cookies keeps cookies in that SQLite file, as the app keeps its own: a
// copy of the app's file starts the window with the app's session.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

struct Window {
  GtkWidget* window = nullptr;
  GtkWidget* view = nullptr;
  gulong frames = 0;
  bool contentDrawn = false;
  bool firstFrameTold = false;
  bool viewDrew = false;
  bool loaded = false;
  bool pageTold = false;
};

void say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

// Whether the view's area on screen holds more than one plain colour: text
// on a background, where a page not yet drawn leaves the window's colour.
bool showsPage(GtkWidget* view) {
  GtkAllocation area;
  gtk_widget_get_allocation(view, &area);
  GdkWindow* window = gtk_widget_get_window(view);
  if (!window || area.width < 16 || area.height < 16) return false;
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(window, area.x, area.y, area.width, area.height);
  if (!shot) return false;
  const int channels = gdk_pixbuf_get_n_channels(shot);
  const int stride = gdk_pixbuf_get_rowstride(shot);
  const guchar* pixels = gdk_pixbuf_get_pixels(shot);
  int darkest = 255 * 3;
  int lightest = 0;
  for (int y = 0; y < area.height; y += 4) {
    for (int x = 0; x < area.width; x += 4) {
      const guchar* p = pixels + y * stride + x * channels;
      const int sum = p[0] + p[1] + p[2];
      darkest = sum < darkest ? sum : darkest;
      lightest = sum > lightest ? sum : lightest;
    }
  }
  g_object_unref(shot);
  return lightest - darkest > 3 * 64;
}

void checkPage(Window& w) {
  if (w.pageTold || !w.loaded || !showsPage(w.view)) return;
  w.pageTold = true;
  say("page drawn");
}

void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto& w = *static_cast<Window*>(data);
  w.loaded = true;
  say("loaded");
  // Drawn before the load ended: no later frame need come.
  checkPage(w);
}

gboolean windowDrew(GtkWidget*, cairo_t*, gpointer data) {
  static_cast<Window*>(data)->contentDrawn = true;
  return FALSE;
}

gboolean viewDrew(GtkWidget*, cairo_t*, gpointer data) {
  static_cast<Window*>(data)->viewDrew = true;
  return FALSE;
}

void afterPaint(GdkFrameClock* clock, gpointer data) {
  auto& w = *static_cast<Window*>(data);
  if (!w.contentDrawn) return;
  if (!w.firstFrameTold) {
    w.firstFrameTold = true;
    say("first frame drawn");
  }
  if (std::exchange(w.viewDrew, false)) checkPage(w);
  if (w.pageTold) g_signal_handler_disconnect(clock, w.frames);
}

void realized(GtkWidget* window, gpointer data) {
  auto& w = *static_cast<Window*>(data);
  if (!w.frames) {
    w.frames = g_signal_connect(gtk_widget_get_frame_clock(window), "after-paint", G_CALLBACK(afterPaint), &w);
  }
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const char* cookies = nullptr;
  if (argc == 4 && std::strcmp(argv[1], "--cookies") == 0) {
    cookies = argv[2];
    argv[1] = argv[3];
    argc = 2;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: bare_webview [--cookies FILE] <address>\n");
    return 2;
  }
  if (cookies) {
    WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(webkit_web_context_get_default());
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data), cookies,
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  Window w;
  w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // The app's main window opens at this size.
  gtk_window_set_default_size(GTK_WINDOW(w.window), 1120, 760);
  g_signal_connect(w.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(w.window, "draw", G_CALLBACK(windowDrew), &w);
  g_signal_connect(w.window, "realize", G_CALLBACK(realized), &w);
  w.view = webkit_web_view_new();
  g_signal_connect(w.view, "load-changed", G_CALLBACK(loadChanged), &w);
  g_signal_connect(w.view, "draw", G_CALLBACK(viewDrew), &w);
  gtk_container_add(GTK_CONTAINER(w.window), w.view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(w.view), argv[1]);
  gtk_widget_show_all(w.window);
  gtk_main();
  return 0;
}
