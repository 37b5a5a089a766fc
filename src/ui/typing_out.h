#pragma once

#include <gtk/gtk.h>

namespace bv {

// Keeps what the user types out of `window`, which comes up without their
// asking (or while they work elsewhere), until they put the focus somewhere
// in it themselves (a click, Tab, an arrow key): it shows with the focus on
// nothing, where GTK would focus its first field and select that field's
// text, and Return presses no default button meanwhile. Call it before the
// window shows, or while it is shown and not the active window. Main thread.
void keepTypingOut(GtkWindow* window);

// Whether `window` still keeps typing out: the user has not put the focus
// anywhere in it since keepTypingOut().
bool keepsTypingOut(GtkWindow* window);

}  // namespace bv
