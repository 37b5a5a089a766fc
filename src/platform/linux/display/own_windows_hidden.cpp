#include "platform/linux/display/own_windows_hidden.h"

#include <algorithm>
#include <utility>

#include "core/concurrency/main_thread.h"
#include "platform/linux/display/display_server.h"
#include "platform/linux/x11/x11_support.h"

namespace bv {

namespace {

constexpr const char* kHiddenForCapture = "bv-hidden-for-capture";
constexpr unsigned kSettleMilliseconds = 250;

GtkWindow* windowOf(GWeakRef& ref) { return static_cast<GtkWindow*>(g_weak_ref_get(&ref)); }

// The X server knows where the keys go now; GTK learns it from events it may
// not have read yet. A Wayland compositor says which window it activated.
bool hasKeyboard(GtkWindow* window, std::optional<unsigned long> x11Focus) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk) return false;
  if (x11Focus) return x11WindowId(gdk) == *x11Focus;
  return gtk_window_is_active(window) || (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FOCUSED);
}

}  // namespace

bool hiddenForCapture(GtkWindow* window) { return g_object_get_data(G_OBJECT(window), kHiddenForCapture) != nullptr; }

OwnWindowsHidden::OwnWindowsHidden(KeepTypingOut keepTypingOut) : keepTypingOut_(std::move(keepTypingOut)) {
  assertOnMainThread();
  std::vector<GtkWindow*> shown;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    // Menus and tooltips go with the windows they belong to.
    if (gtk_window_get_window_type(window) == GTK_WINDOW_TOPLEVEL && gtk_widget_get_visible(GTK_WIDGET(window))) {
      shown.push_back(window);
    }
  }
  g_list_free(toplevels);
  // They come back in the order they stand in now, bottom first.
  std::vector<GdkWindow*> stacked;
  for (GtkWindow* window : shown) {
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window))) stacked.push_back(gdk);
  }
  x11SortByStacking(stacked);
  const auto rank = [&](GtkWindow* window) {
    const auto at = std::find(stacked.begin(), stacked.end(), gtk_widget_get_window(GTK_WIDGET(window)));
    return at - stacked.begin();
  };
  std::stable_sort(shown.begin(), shown.end(), [&](GtkWindow* a, GtkWindow* b) { return rank(a) < rank(b); });
  const auto x11Focus = x11InputFocus();
  for (GtkWindow* window : shown) {
    auto& ref = windows_.emplace_back(std::make_unique<GWeakRef>());
    g_weak_ref_init(ref.get(), window);
    if (hasKeyboard(window, x11Focus)) hadKeyboard_ = windows_.size() - 1;
    // Marked first: whoever hears it hide knows it comes back.
    g_object_set_data(G_OBJECT(window), kHiddenForCapture, GINT_TO_POINTER(1));
    gtk_widget_hide(GTK_WIDGET(window));
  }
  if (!windows_.empty()) gdk_display_sync(gdk_display_get_default());
}

OwnWindowsHidden::~OwnWindowsHidden() {
  // A compositor gives each window the keyboard as it maps: the one that had
  // it maps last. The X server keeps the order the windows map in.
  const bool focusOnMap = currentDisplayServer() == DisplayServer::wayland;
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < windows_.size(); ++i) {
    if (!focusOnMap || i != hadKeyboard_) order.push_back(i);
  }
  if (focusOnMap && hadKeyboard_) order.push_back(*hadKeyboard_);
  GtkWindow* keyboard = nullptr;
  for (std::size_t i : order) {
    GtkWindow* window = windowOf(*windows_[i]);
    if (!window) continue;
    g_object_set_data(G_OBJECT(window), kHiddenForCapture, nullptr);
    if (i == hadKeyboard_) {
      keyboard = window;
    } else {
      // The user was not typing in it: typing goes nowhere in it until they come to it.
      if (keepTypingOut_) keepTypingOut_(window, focusOnMap);
    }
    const bool asked = gtk_window_get_focus_on_map(window);
    gtk_window_set_focus_on_map(window, FALSE);
    gtk_widget_show(GTK_WIDGET(window));
    gtk_window_set_focus_on_map(window, asked);
    if (window != keyboard) g_object_unref(window);
  }
  if (keyboard && !focusOnMap) {
    // The keyboard goes back where it was; what stood above that window is
    // put back above it.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(keyboard));
    gtk_window_present_with_time(keyboard, focusRequestTime(gdk));
    for (std::size_t i = *hadKeyboard_ + 1; i < windows_.size(); ++i) {
      if (GtkWindow* above = windowOf(*windows_[i])) {
        if (GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(above))) gdk_window_raise(shown);
        g_object_unref(above);
      }
    }
  }
  if (keyboard) g_object_unref(keyboard);
  for (auto& ref : windows_) g_weak_ref_clear(ref.get());
}

void afterOwnWindowsLeft(const OwnWindowsHidden& hidden, std::function<void()> then) {
  if (hidden.empty()) return then();
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kSettleMilliseconds,
      [](gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(then)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace bv
