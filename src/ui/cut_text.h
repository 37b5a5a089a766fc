#pragma once

#include <gtkmm.h>

#include <optional>
#include <string>

namespace bv {

// The label's whole text while what it shows is cut short (ellipsized for
// want of room), else none.
std::optional<std::string> cutText(Gtk::Label& label);

// An ellipsized label shows its whole text, as plain text, in a tooltip
// while it is cut; one that fits has no tooltip.
void showWholeTextWhenCut(Gtk::Label& label);

}  // namespace bv
