#pragma once

#include <gtkmm.h>

namespace bv {

// The one component style sheet of the app's windows, on the default screen:
// sizes, weights and the classes every view shares (notices, secondary text,
// captions, the states).
// Colours come from named colours: the brand's (@bv_tint, @bv_rust …) and
// @bv_error_color, @bv_warning_color and @bv_success_color. This sheet
// defines their defaults; the theme's sheet, above it, defines each look's.
// Hidden labels answer accessibility clients from then on
// (hidden_label_extents.h). Idempotent; main thread.
void installAppStyle();

// Adds a style class of the sheet to a widget.
void addStyle(Gtk::Widget& widget, const char* styleClass);

}  // namespace bv
