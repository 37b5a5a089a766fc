/*
 * Styles buttons with the brand's classes and a pointing-hand cursor. BrandButton holds a centred
 * row of a spinner and its own label, so setBusy can show and turn the spinner and add the bv-busy
 * class without touching the text. QuietButton keeps its stock label and drops the relief.
 */
#include "ui/brand_buttons.h"

namespace bv {

namespace {

// The pointing hand over the button. It is set on the button's own input
// window, so it goes with the button and needs no undoing.
void usePointingHand(Gtk::Button& button) {
  const auto set = [&button] {
    GdkWindow* input = gtk_button_get_event_window(button.gobj());
    if (!input) return;
    const auto cursor = Glib::wrap(gdk_cursor_new_from_name(gdk_window_get_display(input), "pointer"));
    gdk_window_set_cursor(input, cursor ? cursor->gobj() : nullptr);
  };
  if (button.get_realized()) set();
  // Connected after the default handler, when the input window exists; the call above covers a
  // button that is already realized.
  button.signal_realize().connect(set, true);
}

}  // namespace

BrandButton::BrandButton(const Glib::ustring& label) : label_(label) {
  addBrandButtonStyle(*this);
  row_.set_halign(Gtk::ALIGN_CENTER);
  row_.set_valign(Gtk::ALIGN_CENTER);
  row_.pack_start(spinner_, Gtk::PACK_SHRINK);
  row_.pack_start(label_, Gtk::PACK_SHRINK);
  add(row_);
  row_.show();
  label_.show();
  // So a container's show_all leaves the spinner hidden until setBusy shows it.
  spinner_.set_no_show_all(true);
}

void BrandButton::setBusy(bool busy) {
  busy_ = busy;
  spinner_.set_visible(busy);
  if (busy) {
    spinner_.start();
    get_style_context()->add_class("bv-busy");
  } else {
    spinner_.stop();
    get_style_context()->remove_class("bv-busy");
  }
}

QuietButton::QuietButton(const Glib::ustring& label) : Gtk::Button(label) { addQuietButtonStyle(*this); }

void addBrandButtonStyle(Gtk::Button& button) {
  button.get_style_context()->add_class("bv-brand-button");
  usePointingHand(button);
}

void addQuietButtonStyle(Gtk::Button& button) {
  button.get_style_context()->add_class("bv-quiet-button");
  button.set_relief(Gtk::RELIEF_NONE);
  usePointingHand(button);
}

}  // namespace bv
