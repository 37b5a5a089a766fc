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

// Shows `window` for something the user did in another program (a file
// handed in there), where it must take no keyboard.
//
// Under X11 it maps with a user time of 0 (no present()), and comes to the
// top only while no other program has the keyboard.
void showForWorkElsewhereX11(GtkWindow* window);
// A Wayland compositor gives a window the keyboard as it maps: one not shown
// stays unmapped until the user opens it; one shown stays as it is.
void showForWorkElsewhereWayland(GtkWindow* window);

}  // namespace bv
