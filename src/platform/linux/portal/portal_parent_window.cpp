/*
 * Produces the parent-window string a portal takes: "wayland:" plus a GDK exported handle, "x11:"
 * plus the hex X id, or empty when there is no visible window or no known backend. `ready` runs at
 * once, except on Wayland while an export is still pending. On Wayland, each GdkWindow has one
 * shared Export, found through a weak pointer in the window's data. The returned hold keeps it
 * alive, and dropping the last hold unexports the window.
 */
#include "platform/linux/portal/portal_parent_window.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <cstdio>
#include <utility>
#include <vector>

#include "core/log/log.h"

namespace bv::portal {

namespace {

#ifdef GDK_WINDOWING_WAYLAND
// GDK exports a window once at a time: every request for it shares this,
// found through the window's data while anyone holds it.
constexpr const char* kExportKey = "bv-portal-export";

struct Export {
  GdkWindow* window;
  bool exported = false;
  std::string handle;
  std::vector<std::function<void(const std::string&)>> waiting;

  explicit Export(GdkWindow* w) : window(GDK_WINDOW(g_object_ref(w))) {}
  // Clearing the data deletes its WeakExport, so the next request starts a fresh export.
  // Unexporting happens only if exporting succeeded and the window still exists.
  ~Export() {
    g_object_set_data(G_OBJECT(window), kExportKey, nullptr);
    if (exported && !gdk_window_is_destroyed(window)) gdk_wayland_window_unexport_handle(window);
    g_object_unref(window);
  }
  Export(const Export&) = delete;
  Export& operator=(const Export&) = delete;

  void settle(const std::string& identifier) {
    handle = identifier;
    // Waiting is emptied before the callbacks run; later requests find the handle set and get it
    // at once.
    for (auto& run : std::exchange(waiting, {})) run(identifier);
  }
};

using WeakExport = std::weak_ptr<Export>;

void handleExported(GdkWindow*, const char* handle, gpointer data) {
  // If every hold was dropped before GDK answered, the handle is ignored.
  if (auto shared = static_cast<WeakExport*>(data)->lock()) shared->settle(std::string("wayland:") + handle);
}

ParentWindowHold exportedOnWayland(GdkWindow* gdk, std::function<void(const std::string&)> ready) {
  if (auto* known = static_cast<WeakExport*>(g_object_get_data(G_OBJECT(gdk), kExportKey))) {
    if (auto shared = known->lock()) {
      // An empty handle with exported set means the export is still pending. Otherwise the handle
      // is known, or is empty because exporting failed.
      if (shared->handle.empty() && shared->exported) {
        shared->waiting.push_back(std::move(ready));
      } else {
        ready(shared->handle);
      }
      return shared;
    }
  }
  auto shared = std::make_shared<Export>(gdk);
  // A weak pointer, so the window's data never keeps the export alive.
  g_object_set_data_full(G_OBJECT(gdk), kExportKey, new WeakExport(shared),
                         [](gpointer data) { delete static_cast<WeakExport*>(data); });
  shared->waiting.push_back(std::move(ready));
  // GDK's callback gets its own weak pointer, freed by GDK through this destroy notify.
  shared->exported = gdk_wayland_window_export_handle(gdk, handleExported, new WeakExport(shared),
                                                      [](gpointer data) { delete static_cast<WeakExport*>(data); });
  if (!shared->exported) {
    log::info(log::domain::platform, "the compositor exports no window handles; portal dialogs get no parent");
    // Runs the queued `ready` now with an empty handle.
    shared->settle("");
  }
  return shared;
}
#endif

}  // namespace

ParentWindowHold identifyParentWindow(GtkWindow* window, std::function<void(const std::string&)> ready) {
  // A missing or hidden window yields no GdkWindow, and so an empty handle.
  GdkWindow* gdk =
      window && gtk_widget_get_visible(GTK_WIDGET(window)) ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
#ifdef GDK_WINDOWING_WAYLAND
  if (gdk && GDK_IS_WAYLAND_WINDOW(gdk)) return exportedOnWayland(gdk, std::move(ready));
#endif
#ifdef GDK_WINDOWING_X11
  if (gdk && GDK_IS_X11_WINDOW(gdk)) {
    // The portal reads the window's id in hexadecimal.
    char identifier[32];
    // Lower-case hex with no prefix; for example, id 0x3a00007 gives "x11:3a00007".
    std::snprintf(identifier, sizeof identifier, "x11:%lx", static_cast<unsigned long>(gdk_x11_window_get_xid(gdk)));
    ready(identifier);
    return nullptr;
  }
#endif
  (void)gdk;
  // An empty handle lets the portal show its dialog without a parent.
  ready("");
  return nullptr;
}

}  // namespace bv::portal
