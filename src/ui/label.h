#pragma once

#include <gtkmm.h>

#include <initializer_list>
#include <string_view>

namespace bv {

// How a label fits a text longer than its place.
enum class LabelFit {
  // As long as its text.
  natural,
  // Wrapped at words, and inside a word only where one word is too long.
  wrap,
  // One line, cut at its end with "…"; a cut one shows its whole text in a
  // tooltip.
  cut,
};

struct LabelLayout {
  LabelFit fit = LabelFit::natural;
  // Centred, each line too, instead of at the start.
  bool centred = false;
  // The width it asks for, in characters; -1 asks for its text's.
  int maxWidthChars = -1;
};

// The one way a view makes a label: plain text (never markup: names and
// titles come from outside), laid out as asked, with classes of the
// component sheet (app_style.h), which it installs. Owned by the container it
// is added to. Main thread.
Gtk::Label* makeLabel(std::string_view text, std::initializer_list<const char*> classes = {},
                      const LabelLayout& layout = {});

}  // namespace bv
