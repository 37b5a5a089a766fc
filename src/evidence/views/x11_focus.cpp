/*
 * Reads the window manager's active window, and asks it to activate a window, through GDK's own X
 * connection. Both functions do nothing when the default display is not X11.
 */
#include "evidence/views/x11_focus.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace bv {

namespace {

Display* xDisplay() {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display) ? GDK_DISPLAY_XDISPLAY(display) : nullptr;
}

}  // namespace

std::optional<unsigned long> activeX11Window() {
  Display* x = xDisplay();
  if (!x) return std::nullopt;
  Atom actual = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const Atom active = XInternAtom(x, "_NET_ACTIVE_WINDOW", False);
  // This reads one item of the root window's _NET_ACTIVE_WINDOW property. A failed read, a missing
  // property or a value of 0 all give nullopt. Xlib returns format-32 data as longs, hence the
  // unsigned long read.
  if (XGetWindowProperty(x, DefaultRootWindow(x), active, 0, 1, False, XA_WINDOW, &actual, &format, &count, &after,
                         &data) != Success ||
      !data) {
    return std::nullopt;
  }
  const unsigned long window = count == 1 ? *reinterpret_cast<const unsigned long*>(data) : 0;
  XFree(data);
  if (window == 0) return std::nullopt;
  return window;
}

void activateX11Window(unsigned long window) {
  Display* x = xDisplay();
  if (!x) return;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(x, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;  // from a pager: the user asked for it
  event.xclient.data.l[1] = CurrentTime;
  GdkDisplay* display = gdk_display_get_default();
  // The trap discards an X error from the send, such as one caused by a window that is already
  // gone, instead of passing it to GDK's error handler.
  gdk_x11_display_error_trap_push(display);
  XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(x);
  gdk_x11_display_error_trap_pop_ignored(display);
}

}  // namespace bv
