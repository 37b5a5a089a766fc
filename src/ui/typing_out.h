#pragma once

#include <gtk/gtk.h>

namespace bv {

// Whether the showing itself gives the window the keyboard (present(), or a
// compositor that focuses every window as it maps): that first activation is
// not the user's.
enum class KeyboardOnShowing { given, notGiven };

// Keeps what the user types out of `window`, which comes up without their
// asking (or while they work elsewhere): it shows with the focus on nothing,
// where GTK would focus its first field and select that field's text, and
// every key meanwhile is dropped, Tab, arrows and Return included. It ends
// only when the user comes to the window themselves: a click in it, or
// their own activation of it (the window manager's focus after a click
// elsewhere on it or Alt+Tab). Call it before the window shows, or while it
// is shown. Main thread.
void keepTypingOut(GtkWindow* window, KeyboardOnShowing keyboard);

// The user opened `window` themselves (a menu, an action, a drop): typing
// goes into it again, as into any window they open. Main thread.
void letTypingIn(GtkWindow* window);

// Whether `window` still keeps typing out: the user has not come to it since
// keepTypingOut().
bool keepsTypingOut(GtkWindow* window);

}  // namespace bv
