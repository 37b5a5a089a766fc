#pragma once

#include <gdk/gdk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// The X window of a GDK window; 0 for another display's.
unsigned long x11WindowId(GdkWindow* window);

// The window the X server sends the keys to, when it is one (not the
// pointer's window, nor none); nothing without X11.
std::optional<unsigned long> x11InputFocus();

// Whether the X server sends the keys to another program's window (not one
// of this process's, nor none); false without X11.
bool x11KeyboardInAnotherProgram();

// Puts `windows` (GDK windows of this process) in the X server's stacking
// order, bottom first, by the top-level window (a window manager's frame, or
// the window itself) each lies in; windows it cannot place keep their order,
// at the end. Nothing changes without X11.
void x11SortByStacking(std::vector<GdkWindow*>& windows);

// What gives the focus back to the window that has it now, when that is
// another program's; nothing without X11 or when it is one of ours.
std::function<void()> x11FocusReturn();

}  // namespace bv
