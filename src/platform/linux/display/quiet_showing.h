#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <vector>

namespace bv {

// What stops a quiet showing that still waits; it does nothing once the
// window is shown.
using StopQuietShowing = std::function<void()>;

// The app's panels (its utility windows: quick capture, the computer-use
// HUD, the tray panel) that are shown now, or hidden only while a picture
// is taken, `except` left out.
std::vector<GtkWindow*> shownPanels(GtkWindow* except);

// Shows `window`, which came up by itself (what waited since the last quit),
// without taking the keyboard from a panel the user opened, nor covering it.
//
// Under X11 the window maps without the focus (the window manager is told
// by its user time), and the shown panels are raised above it.
StopQuietShowing showWithoutFocusX11(GtkWindow* window);
// A Wayland compositor gives a window the keyboard as it maps, whatever the
// client asks: while a panel is shown the window waits, and maps once none is.
StopQuietShowing showWithoutFocusWayland(GtkWindow* window);

}  // namespace bv
