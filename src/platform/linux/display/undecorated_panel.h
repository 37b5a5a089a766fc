#pragma once

#include <gtk/gtk.h>

namespace bv {

// Keeps an undecorated panel free of a compositor's title bar. Under
// Wayland GTK 3 asks the compositor to decorate every window that draws no
// decorations of its own, and sway and KWin then add a title bar to one
// that is only set_decorated(false); a panel that says it decorates itself
// (with an empty title bar, which an undecorated window never draws) gets
// none. Without the compositor's frame it would blend into the window
// behind: it gets the style class "bv-undecorated-panel", which the app's
// style sheet gives an edge. Call it before the panel is first shown;
// elsewhere it does nothing.
inline constexpr const char* kUndecoratedPanelClass = "bv-undecorated-panel";
void keepPanelUndecorated(GtkWindow* panel);

}  // namespace bv
