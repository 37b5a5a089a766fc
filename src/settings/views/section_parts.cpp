/*
 * Builds the plain labels of settings sections. Each helper makes a managed, left-aligned,
 * markup-free label and tags it with one class from a shared sheet. style() attaches that sheet to
 * the one widget it is given, so a class works only on a widget passed through style(), and never
 * on that widget's children. clear() empties a box by deleting its children.
 */
#include "settings/views/section_parts.h"

#include <string>

namespace bv::section {
namespace {

// One style sheet for the classes below, added to each widget that uses one
// (it does not reach the widget's children).
Glib::RefPtr<Gtk::CssProvider> provider() {
  // The provider is built once, on the first call, and every styled widget shares that one
  // instance.
  static const Glib::RefPtr<Gtk::CssProvider> css = [] {
    auto made = Gtk::CssProvider::create();
    made->load_from_data(
        ".bv-section-header { font-weight: bold; }\n"
        ".bv-section-secondary { color: alpha(currentColor, 0.6); }\n"
        ".bv-section-caption { font-size: 11px; color: alpha(currentColor, 0.6); }\n"
        ".bv-section-error { font-size: 12px; color: #d93025; }\n"
        ".bv-section-badge { font-size: 10px; padding: 1px 5px; border-radius: 8px;"
        " background-color: alpha(currentColor, 0.15); }\n"
        ".bv-section-danger { color: #d93025; }\n");
    return made;
  }();
  return css;
}

Gtk::Label* label(std::string_view text, const char* styleClass, bool wrap) {
  // A managed label is owned by the container it is packed into.
  auto* made = Gtk::make_managed<Gtk::Label>();
  made->set_use_markup(false);
  made->set_text(std::string(text));
  made->set_xalign(0);
  if (wrap) {
    // Wrapped labels break between words, or inside a word longer than the line, and ask for a
    // width of at most 52 characters.
    made->set_line_wrap(true);
    made->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    made->set_max_width_chars(52);
  }
  // Only name() passes no class; its label gets no class and no provider.
  if (styleClass) style(*made, styleClass);
  return made;
}

}  // namespace

void style(Gtk::Widget& widget, const char* styleClass) {
  auto context = widget.get_style_context();
  // The provider travels with the class, since a style context only sees providers added to it or
  // to the screen.
  context->add_provider(provider(), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  context->add_class(styleClass);
}

Gtk::Label* header(std::string_view text) { return label(text, "bv-section-header", false); }
Gtk::Label* footer(std::string_view text) { return label(text, "bv-section-caption", true); }
Gtk::Label* secondary(std::string_view text) { return label(text, "bv-section-secondary", true); }
Gtk::Label* error(std::string_view text) { return label(text, "bv-section-error", true); }
Gtk::Label* caption(std::string_view text) { return label(text, "bv-section-caption", true); }

Gtk::Label* name(std::string_view text) {
  Gtk::Label* made = label(text, nullptr, false);
  // Long names are cut with an ellipsis at the end instead of widening the row.
  made->set_ellipsize(Pango::ELLIPSIZE_END);
  return made;
}

Gtk::Label* badge(std::string_view text) {
  Gtk::Label* made = label(text, "bv-section-badge", false);
  // Centred vertically so that a badge in a taller row keeps its own height.
  made->set_valign(Gtk::ALIGN_CENTER);
  return made;
}

// get_children() returns a copy of the list, so deleting while looping is allowed; every child
// must have been heap-allocated (new or make_managed).
void clear(Gtk::Box& box) {
  // Deleting a child takes it out of the box.
  for (Gtk::Widget* child : box.get_children()) delete child;
}

}  // namespace bv::section
