/*
 * Asks GDK which backend opened the display and maps it to a DisplayServer, telling XWayland from
 * plain X11 by the session's environment. The result decides where a focus request's time comes
 * from and which screen capture backend is built.
 */
#include "platform/linux/display/display_server.h"

// Before Xlib, whose names gtkmm uses.
#include <gtkmm.h>

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <string>

#include "platform/linux/portal/portal_screen_capture.h"
#include "platform/linux/x11/x11_screen_capture.h"

namespace bv {

DisplayServer currentDisplayServer() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return DisplayServer::none;
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(display)) return DisplayServer::wayland;
#endif
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(display)) {
    const char* session = g_getenv("XDG_SESSION_TYPE");
    const char* wayland = g_getenv("WAYLAND_DISPLAY");
    // Either XDG_SESSION_TYPE set to "wayland" or a non-empty WAYLAND_DISPLAY is enough to count
    // an X11 display as XWayland.
    const bool insideWayland = (session && std::string(session) == "wayland") || (wayland && *wayland);
    return insideWayland ? DisplayServer::xwayland : DisplayServer::x11;
  }
#endif
  return DisplayServer::none;
}

guint32 focusRequestTime(GdkWindow* window) {
#ifdef GDK_WINDOWING_X11
  // Only an X11 window has a server time; a null window or a Wayland one falls back to
  // GDK_CURRENT_TIME.
  if (window && GDK_IS_X11_WINDOW(window)) return gdk_x11_get_server_time(window);
#endif
  return GDK_CURRENT_TIME;
}

std::unique_ptr<ScreenCapturePlatform> makeScreenCapturePlatform(DisplayServer server,
                                                                 std::function<GtkWindow*()> parent,
                                                                 std::unique_ptr<ScreenTargetChooser> chooser,
                                                                 OwnWindowsHidden::KeepTypingOut keepTypingOut) {
  // XWayland takes the portal path too, and the chooser goes unused there. The x11 and none cases
  // get the X11 capture.
  if (server == DisplayServer::wayland || server == DisplayServer::xwayland) {
    PortalScreenCapture::Options options;
    options.keepTypingOut = std::move(keepTypingOut);
    return std::make_unique<PortalScreenCapture>(std::move(parent), std::move(options));
  }
  // Without a display it says why.
  return std::make_unique<X11ScreenCapture>(std::move(chooser), std::move(keepTypingOut));
}

}  // namespace bv
