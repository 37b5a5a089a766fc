/*
 * Counts a run of quick clicks as one by comparing monotonic times.
 */
#include "ui/repeated_click.h"

namespace bv {

bool RepeatedClick::takes(Gtk::Widget& widget) {
  int doubleClickMs = 0;
  g_object_get(gtk_widget_get_settings(widget.gobj()), "gtk-double-click-time", &doubleClickMs, nullptr);
  const std::int64_t now = g_get_monotonic_time();
  // Times are in microseconds, so 400 ms allows 400000. last_ moves on every click, taken or not.
  const bool repeat = last_ && now - *last_ < std::int64_t{doubleClickMs} * 1000;
  last_ = now;
  return !repeat;
}

}  // namespace bv
