/*
 * Lays out the settings window's text, a titled app icon picker and margins in one vertical box;
 * closing the window only hides it.
 */
#include "app/views/settings_window.h"

namespace bv {

SettingsWindow::SettingsWindow(AppIconStore& icons, ThemeAppearanceStore& theme) : icons_(icons, theme) {
  set_title("Settings");
  set_default_size(480, 240);
  layout_.set_margin_start(24);
  layout_.set_margin_end(24);
  layout_.set_margin_top(18);
  layout_.set_margin_bottom(18);
  text_.set_line_wrap(true);
  text_.set_xalign(0);
  iconTitle_.set_xalign(0);
  iconTitle_.get_style_context()->add_class("bv-step-title");
  iconTitle_.get_style_context()->add_class("bv-active");
  layout_.pack_start(text_, Gtk::PACK_SHRINK);
  layout_.pack_start(iconTitle_, Gtk::PACK_SHRINK);
  layout_.pack_start(icons_, Gtk::PACK_SHRINK);
  add(layout_);
  layout_.show_all();
  // Returning true stops the default close from destroying the window, so it can be shown again
  // later.
  signal_delete_event().connect([this](GdkEventAny*) {
    hide();
    return true;
  });
}

}  // namespace bv
