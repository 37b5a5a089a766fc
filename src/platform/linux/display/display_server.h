#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "evidence/screen_capture_center.h"

namespace bv {

// The display server the app got from GDK.
enum class DisplayServer { x11, xwayland, wayland, none };
DisplayServer currentDisplayServer();

// Screen capture as the display server allows it: the X11 picker where X
// clients see every window the user sees; the Screenshot portal under
// Wayland, and under X11 inside a Wayland session (XWayland shows an X
// client only the other X clients). `parent`: the window a request is made
// for.
std::unique_ptr<ScreenCapturePlatform> makeScreenCapturePlatform(DisplayServer server,
                                                                 std::function<GtkWindow*()> parent);

}  // namespace bv
