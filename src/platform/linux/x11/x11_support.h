#pragma once

#include <gdk/gdk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace bv {

// Memory Xlib handed out, freed with XFree whichever way its user ends.
struct X11Free {
  void operator()(void* data) const;
};
template <class T>
using X11Owned = std::unique_ptr<T, X11Free>;

// GDK's display when it is an X11 one; none under Wayland or without a display.
GdkDisplay* x11GdkDisplay();

// The raw bytes of a window property of that type (an X atom), at most
// `maxItems` items; none when it is missing or the read fails.
std::optional<std::string> x11WindowProperty(unsigned long window, const char* name, unsigned long type, long maxItems);

// The window manager's active window (_NET_ACTIVE_WINDOW), and a request to
// activate one again. Nothing without X11 or a window manager that keeps it.
std::optional<unsigned long> activeX11Window();
void activateX11Window(unsigned long window);

// What gives the focus back to the window that has it now, when that is
// another program's; nothing without X11 or when it is one of ours.
std::function<void()> x11FocusReturn();

}  // namespace bv
