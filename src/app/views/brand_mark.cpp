/*
 * Builds a square, centred label showing the initial, styled by bv-mark.
 */
#include "app/views/brand_mark.h"

#include "app/views/shell_style.h"

namespace bv {

Gtk::Widget* makeBrandMark(int size) {
  auto* mark = Gtk::manage(new Gtk::Label("B"));
  addStyle(*mark, "bv-mark");
  mark->set_size_request(size, size);
  mark->set_halign(Gtk::ALIGN_CENTER);
  mark->set_valign(Gtk::ALIGN_CENTER);
  auto attributes = Pango::AttrList();
  // The text height is half the side: size 88 gives 44 pixels, expressed in Pango units.
  auto font = Pango::Attribute::create_attr_size_absolute(size * PANGO_SCALE / 2);
  attributes.insert(font);
  mark->set_attributes(attributes);
  return mark;
}

}  // namespace bv
