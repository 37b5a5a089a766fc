#pragma once

#include <gtkmm.h>

#include <string>
#include <string_view>

namespace bv {

// A short message with an OK button over `parent` (none: on its own). It
// does not block: it goes away when answered. The text is shown as plain
// text. Main thread.
void showNotice(Gtk::Window* parent, const std::string& text);

// The notice for a feature this build does not have yet.
std::string unavailableFeatureText(std::string_view feature);

}  // namespace bv
