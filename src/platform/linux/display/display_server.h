#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "evidence/screen_capture_center.h"
#include "evidence/screen_target_chooser.h"
#include "platform/linux/display/own_windows_hidden.h"

namespace bv {

// The display server the app got from GDK.
enum class DisplayServer { x11, xwayland, wayland, none };
DisplayServer currentDisplayServer();

// The time a window shown for a click without an event of its own (a tray
// click over D-Bus) asks for the focus with: X11's server time now, which is
// the click's; elsewhere GDK's "now" (Wayland hands focus by activation
// token, not by time).
guint32 focusRequestTime(GdkWindow* window);

// Screen capture as the display server allows it: the X11 picker where X
// clients see every window the user sees; the Screenshot portal under
// Wayland, and under X11 inside a Wayland session (XWayland shows an X
// client only the other X clients). `parent`: the window a request is made
// for; `chooser`: the app's own picker, which X11 needs (without it an X11
// pick fails); `keepTypingOut`: given each window of the app that comes back
// without the keyboard after a whole-screen capture.
std::unique_ptr<ScreenCapturePlatform> makeScreenCapturePlatform(DisplayServer server,
                                                                 std::function<GtkWindow*()> parent,
                                                                 std::unique_ptr<ScreenTargetChooser> chooser = {},
                                                                 OwnWindowsHidden::KeepTypingOut keepTypingOut = {});

}  // namespace bv
