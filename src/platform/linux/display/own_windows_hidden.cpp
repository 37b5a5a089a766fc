#include "platform/linux/display/own_windows_hidden.h"

#include "core/concurrency/main_thread.h"

namespace bv {

namespace {

constexpr const char* kHiddenForCapture = "bv-hidden-for-capture";
constexpr unsigned kSettleMilliseconds = 250;

}  // namespace

bool hiddenForCapture(GtkWindow* window) { return g_object_get_data(G_OBJECT(window), kHiddenForCapture) != nullptr; }

OwnWindowsHidden::OwnWindowsHidden() {
  assertOnMainThread();
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    // Menus and tooltips go with the windows they belong to.
    if (gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL || !gtk_widget_get_visible(GTK_WIDGET(window))) {
      continue;
    }
    auto& ref = windows_.emplace_back(std::make_unique<GWeakRef>());
    g_weak_ref_init(ref.get(), window);
    // Marked first: whoever hears it hide knows it comes back.
    g_object_set_data(G_OBJECT(window), kHiddenForCapture, GINT_TO_POINTER(1));
    gtk_widget_hide(GTK_WIDGET(window));
  }
  g_list_free(toplevels);
  if (!windows_.empty()) gdk_display_sync(gdk_display_get_default());
}

OwnWindowsHidden::~OwnWindowsHidden() {
  for (auto& ref : windows_) {
    if (GObject* window = static_cast<GObject*>(g_weak_ref_get(ref.get()))) {
      g_object_set_data(window, kHiddenForCapture, nullptr);
      gtk_widget_show(GTK_WIDGET(window));
      g_object_unref(window);
    }
    g_weak_ref_clear(ref.get());
  }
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
