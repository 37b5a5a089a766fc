#pragma once

#include <gtkmm.h>

#include <string>

namespace bv {

// A short message with an OK button over `parent` (none: on its own). It
// does not block: it goes away when answered. The text is shown as plain
// text. Main thread.
void showNotice(Gtk::Window* parent, const std::string& text);

}  // namespace bv
