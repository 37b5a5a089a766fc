#pragma once

#include <gtkmm.h>

namespace bv {

// Whether any window of the app is on screen (shown and not minimised).
bool anyWindowShown(const Glib::RefPtr<Gtk::Application>& application);
// Whether one of the app's windows is the active one.
bool anyWindowActive(const Glib::RefPtr<Gtk::Application>& application);

}  // namespace bv
