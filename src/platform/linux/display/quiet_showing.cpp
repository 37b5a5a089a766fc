#include "platform/linux/display/quiet_showing.h"

#include <memory>
#include <utility>

#include "core/concurrency/main_thread.h"
#include "core/log/log.h"
#include "platform/linux/display/own_windows_hidden.h"
#include "platform/linux/x11/x11_support.h"

namespace bv {

namespace {

// Waits for the shown panels to hide, then shows the window. Its owner is
// the stop the caller keeps; the panels' handlers reach it weakly.
class PanelWait : public std::enable_shared_from_this<PanelWait> {
 public:
  explicit PanelWait(GtkWindow* window) { g_weak_ref_init(&window_, window); }
  ~PanelWait() {
    unwatch();
    g_weak_ref_clear(&window_);
  }
  PanelWait(const PanelWait&) = delete;
  PanelWait& operator=(const PanelWait&) = delete;

  // Shows the window when no panel is shown; else watches each shown panel
  // (a panel opened meanwhile too) until it hides.
  void check() {
    if (done_) return;
    auto* window = static_cast<GtkWindow*>(g_weak_ref_get(&window_));
    if (!window) return stop();
    const auto panels = shownPanels(window);
    if (panels.empty()) {
      stop();
      gtk_widget_show(GTK_WIDGET(window));
    } else {
      if (watches_.empty()) {
        log::info(log::domain::platform, "a window that came back by itself shows once the app's panels are closed");
      }
      for (GtkWindow* panel : panels) watch(panel);
    }
    g_object_unref(window);
  }

  void stop() {
    done_ = true;
    unwatch();
  }

 private:
  struct Watch {
    std::unique_ptr<GWeakRef> panel;
    gulong handler = 0;
  };
  using Link = std::weak_ptr<PanelWait>;

  void watch(GtkWindow* panel) {
    for (const auto& watched : watches_) {
      gpointer known = g_weak_ref_get(watched.panel.get());
      if (known) g_object_unref(known);
      if (known == panel) return;
    }
    const gulong handler = g_signal_connect_data(
        panel, "hide", G_CALLBACK(&PanelWait::panelHidden), new Link(weak_from_this()),
        [](gpointer link, GClosure*) { delete static_cast<Link*>(link); }, G_CONNECT_AFTER);
    auto ref = std::make_unique<GWeakRef>();
    g_weak_ref_init(ref.get(), panel);
    watches_.push_back({std::move(ref), handler});
  }

  static void panelHidden(GtkWidget*, gpointer link) {
    if (const auto self = static_cast<Link*>(link)->lock()) self->check();
  }

  void unwatch() {
    for (auto& watched : std::exchange(watches_, {})) {
      if (gpointer panel = g_weak_ref_get(watched.panel.get())) {
        g_signal_handler_disconnect(panel, watched.handler);
        g_object_unref(panel);
      }
      g_weak_ref_clear(watched.panel.get());
    }
  }

  GWeakRef window_;
  std::vector<Watch> watches_;
  bool done_ = false;
};

}  // namespace

std::vector<GtkWindow*> shownPanels(GtkWindow* except) {
  std::vector<GtkWindow*> panels;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    const bool shown = gtk_widget_get_visible(GTK_WIDGET(window)) || hiddenForCapture(window);
    if (window != except && shown && gtk_window_get_type_hint(window) == GDK_WINDOW_TYPE_HINT_UTILITY) {
      panels.push_back(window);
    }
  }
  g_list_free(toplevels);
  return panels;
}

namespace {

// Mapped with a user time of 0: the window manager leaves the focus where it is.
void mapWithoutFocus(GtkWindow* window) {
  gtk_window_set_focus_on_map(window, FALSE);
  gtk_widget_show(GTK_WIDGET(window));
  // Asked for later, it comes forward as usual.
  gtk_window_set_focus_on_map(window, TRUE);
}

void raisePanelsAbove(GtkWindow* window) {
  for (GtkWindow* panel : shownPanels(window)) {
    if (GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(panel))) gdk_window_raise(shown);
  }
}

}  // namespace

StopQuietShowing showWithoutFocusX11(GtkWindow* window) {
  assertOnMainThread();
  mapWithoutFocus(window);
  raisePanelsAbove(window);
  return [] {};
}

void showForWorkElsewhereX11(GtkWindow* window) {
  assertOnMainThread();
  // Asked before mapping: the X server says where the keys go now.
  const bool othersTyping = x11KeyboardInAnotherProgram();
  if (!gtk_widget_get_visible(GTK_WIDGET(window))) mapWithoutFocus(window);
  GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(window));
  if (!shown) return;
  if (othersTyping) {
    // The user works in another program: their window stays on top.
    gdk_window_lower(shown);
  } else {
    gdk_window_raise(shown);
    raisePanelsAbove(window);
  }
}

void showForWorkElsewhereWayland(GtkWindow* window) {
  assertOnMainThread();
  if (gtk_widget_get_visible(GTK_WIDGET(window))) return;
  log::info(log::domain::platform, "a window for work done in another program waits until the user opens it");
}

StopQuietShowing showWithoutFocusWayland(GtkWindow* window) {
  assertOnMainThread();
  auto wait = std::make_shared<PanelWait>(window);
  wait->check();
  return [wait] { wait->stop(); };
}

}  // namespace bv
