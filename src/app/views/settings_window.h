#pragma once

#include <gtkmm.h>

namespace bv {

// The settings window's place until the settings screens exist: a small
// window that says so. Closing it hides it. Main thread.
class SettingsWindow final : public Gtk::Window {
 public:
  SettingsWindow();

 private:
  Gtk::Label text_{"This Mac’s settings are not available in this build yet."};
};

}  // namespace bv
