#pragma once

#include <gtkmm.h>

namespace bv {

// The look of the capture views: a few classes ("bv-capture-notice",
// "bv-secondary", "bv-caption", "bv-badge", "bv-card", "bv-ok", "bv-error",
// "bv-headline", "bv-step-title", "bv-mono") on the widget's screen.
void applyCaptureStyle(Gtk::Widget& widget);

}  // namespace bv
