#pragma once

#include <gtkmm.h>

namespace bv {

// The look of the evidence windows: plain GTK styling with a few classes
// ("bv-notice", "bv-secondary", "bv-chip", "bv-drop-target", "bv-caption").
// Kept in this one function so that the app's theme can take its place.
void applyEvidenceStyle(Gtk::Window& window);

}  // namespace bv
