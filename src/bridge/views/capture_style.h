#pragma once

#include <gtkmm.h>

namespace bv {

// The look of the capture views: classes of their own, all named
// "bv-capture-…" (notice, secondary, caption, badge, card, ok, error,
// headline, step-title, mono), on the widget's screen. The prefix keeps them
// apart from the theme's and the evidence windows' classes of like names.
void applyCaptureStyle(Gtk::Widget& widget);

}  // namespace bv
