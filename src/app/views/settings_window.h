#pragma once

#include <gtkmm.h>

#include "settings/icons/app_icon_store.h"
#include "settings/theme/theme_appearance_store.h"
#include "settings/views/app_icon_picker.h"

namespace bv {

// The settings window's place until the settings screens exist: it says so,
// and offers the app icon picker. Closing it hides it. Main thread.
class SettingsWindow final : public Gtk::Window {
 public:
  SettingsWindow(AppIconStore& icons, ThemeAppearanceStore& theme);

 private:
  Gtk::Box layout_{Gtk::ORIENTATION_VERTICAL, 12};
  Gtk::Label text_{"This Mac’s settings are not available in this build yet."};
  Gtk::Label iconTitle_{"App Icon"};
  AppIconPicker icons_;
};

}  // namespace bv
