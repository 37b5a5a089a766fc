#pragma once

#include <gtkmm.h>

#include <string>
#include <vector>

namespace bv {

// One entry of a combo box: its id and the text shown.
struct ComboRow {
  std::string id;
  std::string text;
  bool operator==(const ComboRow&) const = default;
};

// Makes `rows` the entries of `combo`: the entries it has are changed in
// place, and entries are added or taken away at the end only, so that an
// entry an accessibility client has read stays the same object. The active
// entry is the caller's to set again. Main thread.
void setComboRows(Gtk::ComboBoxText& combo, const std::vector<ComboRow>& rows);

}  // namespace bv
