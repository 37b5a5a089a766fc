#pragma once

#include <gtkmm.h>

namespace bv {

// The one style sheet of the shell's own screens, on the default screen:
// sizes and weights as the screens give them; colours from the theme's sheet
// (@bv_tint, @bv_rust and the toolkit's named colours).
void installShellStyle();

// Adds a style class of the sheet to a widget.
void addStyle(Gtk::Widget& widget, const char* styleClass);

}  // namespace bv
