#pragma once

#include <gtkmm.h>

namespace bv {

// The app's mark: a rounded square with the initial, `size` pixels wide.
Gtk::Widget* makeBrandMark(int size);

}  // namespace bv
