#pragma once

#include <gtkmm.h>

#include <utility>

namespace bv::test {

// The middle of a shown widget in screen coordinates, where a click through
// XTest lands on it.
inline std::pair<int, int> middleOf(Gtk::Widget& widget) {
  int x = 0, y = 0, originX = 0, originY = 0;
  widget.translate_coordinates(*widget.get_toplevel(), widget.get_allocated_width() / 2,
                               widget.get_allocated_height() / 2, x, y);
  widget.get_toplevel()->get_window()->get_origin(originX, originY);
  return {originX + x, originY + y};
}

}  // namespace bv::test
