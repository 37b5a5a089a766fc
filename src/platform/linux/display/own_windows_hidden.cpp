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

// Shows a window hidden for the picture again, without asking for the
// focus; typing is kept out of it unless the user was typing in it.
void showAgain(GtkWindow* window, bool hadKeyboard, bool focusOnMap, const OwnWindowsHidden::KeepTypingOut& keepOut) {
  g_object_set_data(G_OBJECT(window), kHiddenForCapture, nullptr);
  if (!hadKeyboard && keepOut) keepOut(window, focusOnMap);
  const bool asked = gtk_window_get_focus_on_map(window);
  gtk_window_set_focus_on_map(window, FALSE);
  gtk_widget_show(GTK_WIDGET(window));
  gtk_window_set_focus_on_map(window, asked);
}

// Under Wayland the windows map one after another, each once the one before
// it drew its first frame (its contents reached the compositor): the
// compositor maps them in that order, tiles each after the one it focused
// last and leaves the keyboard in the last. What sway set aside comes back
// after them. Deletes itself once all are shown.
struct OneByOne {
  // In the order they map; the one that had the keyboard last, when `keyboard`.
  std::vector<std::unique_ptr<GWeakRef>> windows;
  bool keyboard = false;
  OwnWindowsHidden::KeepTypingOut keepTypingOut;
  std::optional<SwayWindowsAside> aside;
  std::size_t next = 0;
  // The window whose first frame is awaited, and its handlers.
  GtkWindow* drawing = nullptr;
  std::vector<gulong> handlers;

  ~OneByOne() {
    for (auto& ref : windows) g_weak_ref_clear(ref.get());
  }

  void showNext() {
    while (next < windows.size()) {
      const std::size_t at = next++;
      GtkWindow* window = windowOf(*windows[at]);
      if (!window) continue;
      // sway gives it the keyboard as it maps.
      if (aside) aside->refocusWhenBack();
      showAgain(window, keyboard && at + 1 == windows.size(), true, keepTypingOut);
      drawing = window;
      handlers.push_back(g_signal_connect_after(window, "draw", G_CALLBACK(&OneByOne::drawn), this));
      for (const char* signal : {"hide", "destroy"}) {
        handlers.push_back(g_signal_connect_after(window, signal, G_CALLBACK(&OneByOne::gone), this));
      }
      g_object_unref(window);
      return;
    }
    delete this;
  }

  static gboolean drawn(GtkWidget*, cairo_t*, gpointer data) {
    static_cast<OneByOne*>(data)->proceed();
    return FALSE;
  }
  static void gone(GtkWidget*, gpointer data) { static_cast<OneByOne*>(data)->proceed(); }

  // The frame is on its way, or the window went: the next maps from the
  // main loop, outside this window's drawing.
  void proceed() {
    if (!drawing) return;
    for (gulong handler : std::exchange(handlers, {})) g_signal_handler_disconnect(drawing, handler);
    drawing = nullptr;
    g_idle_add(
        [](gpointer data) {
          static_cast<OneByOne*>(data)->showNext();
          return G_SOURCE_REMOVE;
        },
        this);
  }
};

}  // namespace

bool hiddenForCapture(GtkWindow* window) { return g_object_get_data(G_OBJECT(window), kHiddenForCapture) != nullptr; }

OwnWindowsHidden::OwnWindowsHidden(KeepTypingOut keepTypingOut, std::optional<SwayWindowsAside> aside)
    : keepTypingOut_(std::move(keepTypingOut)), aside_(std::move(aside)) {
  assertOnMainThread();
  std::vector<GtkWindow*> shown;
  // What sway set aside stays mapped.
  const auto inSight = [&](GtkWindow* window) {
    const char* title = gtk_window_get_title(window);
    return !aside_ || !title || !aside_->plan().leftInPlace.contains(title);
  };
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    // Menus and tooltips go with the windows they belong to.
    if (gtk_window_get_window_type(window) == GTK_WINDOW_TOPLEVEL && gtk_widget_get_visible(GTK_WIDGET(window)) &&
        inSight(window)) {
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
  if (currentDisplayServer() == DisplayServer::wayland) {
    // A compositor gives each window the keyboard as it maps: the one that
    // had it maps last.
    auto* oneByOne = new OneByOne();
    oneByOne->keepTypingOut = std::move(keepTypingOut_);
    oneByOne->aside = std::move(aside_);
    for (std::size_t i = 0; i < windows_.size(); ++i) {
      if (i != hadKeyboard_) oneByOne->windows.push_back(std::move(windows_[i]));
    }
    if (hadKeyboard_) oneByOne->windows.push_back(std::move(windows_[*hadKeyboard_]));
    oneByOne->keyboard = hadKeyboard_.has_value();
    oneByOne->showNext();
    return;
  }
  // The X server keeps the order the windows map in.
  GtkWindow* keyboard = nullptr;
  for (std::size_t i = 0; i < windows_.size(); ++i) {
    GtkWindow* window = windowOf(*windows_[i]);
    if (!window) continue;
    showAgain(window, i == hadKeyboard_, false, keepTypingOut_);
    if (i == hadKeyboard_) {
      keyboard = window;
    } else {
      g_object_unref(window);
    }
  }
  if (keyboard) {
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
    g_object_unref(keyboard);
  }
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
