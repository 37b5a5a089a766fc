#pragma once

#include <gtkmm.h>

#include <cstdint>
#include <optional>

namespace bv {

// Takes a double click on a button that starts something as one click: a
// click that follows the last one taken within the desktop's double-click
// time is part of it. Main thread.
class RepeatedClick {
 public:
  // False for a click that follows the last one within the double-click
  // time of `widget`'s screen.
  bool takes(Gtk::Widget& widget);
  // The next click is a click of its own.
  void forget() { last_.reset(); }

 private:
  // When the last click came (monotonic microseconds).
  std::optional<std::int64_t> last_;
};

}  // namespace bv
