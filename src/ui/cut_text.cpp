#include "ui/cut_text.h"

namespace bv {

std::optional<std::string> cutText(Gtk::Label& label) {
  if (label.get_ellipsize() == Pango::ELLIPSIZE_NONE) return std::nullopt;
  const Glib::RefPtr<Pango::Layout> layout = label.get_layout();
  if (!layout || !layout->is_ellipsized()) return std::nullopt;
  return label.get_text().raw();
}

void showWholeTextWhenCut(Gtk::Label& label) {
  label.set_has_tooltip(true);
  // Asked each time the pointer rests on it: the cut follows the width.
  label.signal_query_tooltip().connect([&label](int, int, bool, const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
    const auto whole = cutText(label);
    if (!whole) return false;
    tooltip->set_text(*whole);
    return true;
  });
}

}  // namespace bv
