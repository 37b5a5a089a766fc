/*
 * Asks the application's window list whether the user can see any window, or is using one.
 */
#include "app/shell/app_windows.h"

namespace bv {

bool anyWindowShown(const Glib::RefPtr<Gtk::Application>& application) {
  for (const Gtk::Window* window : application->get_windows()) {
    const auto gdk = window->get_window();
    // A window not yet realized has no GDK window, so it counts as not minimised.
    const bool iconified = gdk && (gdk->get_state() & Gdk::WINDOW_STATE_ICONIFIED);
    if (window->get_visible() && !iconified) return true;
  }
  return false;
}

bool anyWindowActive(const Glib::RefPtr<Gtk::Application>& application) {
  for (const Gtk::Window* window : application->get_windows()) {
    if (window->get_visible() && window->is_active()) return true;
  }
  return false;
}

}  // namespace bv
