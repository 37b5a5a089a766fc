#include "app/views/settings_window.h"

namespace bv {

SettingsWindow::SettingsWindow() {
  set_title("Settings");
  set_default_size(480, 240);
  text_.set_margin_start(24);
  text_.set_margin_end(24);
  text_.set_line_wrap(true);
  add(text_);
  text_.show();
  signal_delete_event().connect([this](GdkEventAny*) {
    hide();
    return true;
  });
}

}  // namespace bv
