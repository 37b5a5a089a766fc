/*
 * Builds managed plain-text labels from a LabelLayout, after making sure the app style is
 * installed.
 */
#include "ui/label.h"

#include <string>

#include "ui/app_style.h"
#include "ui/cut_text.h"

namespace bv {

Gtk::Label* makeLabel(std::string_view text, std::initializer_list<const char*> classes, const LabelLayout& layout) {
  installAppStyle();
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->set_use_markup(false);
  label->set_text(std::string(text));
  // xalign places the label within its space; justify aligns each line within a multi-line label.
  label->set_xalign(layout.centred ? 0.5f : 0.0f);
  if (layout.centred) label->set_justify(Gtk::JUSTIFY_CENTER);
  if (layout.fit == LabelFit::wrap) {
    label->set_line_wrap(true);
    label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  } else if (layout.fit == LabelFit::cut) {
    label->set_ellipsize(Pango::ELLIPSIZE_END);
    label->set_single_line_mode(true);
    showWholeTextWhenCut(*label);
  }
  // A negative width leaves GTK's default in place.
  if (layout.maxWidthChars >= 0) label->set_max_width_chars(layout.maxWidthChars);
  for (const char* name : classes) addStyle(*label, name);
  return label;
}

}  // namespace bv
