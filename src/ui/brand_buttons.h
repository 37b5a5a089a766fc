#pragma once

#include <gtkmm.h>

#include "ui/busy_spinner.h"

namespace bv {

// The brand's primary action: a capsule in the theme's ember gradient (see
// theme_css.h for its states). Busy shows a spinner before the label and
// dims the button; it does not disable it (callers do that where needed).
class BrandButton : public Gtk::Button {
 public:
  explicit BrandButton(const Glib::ustring& label = {});

  void setLabel(const Glib::ustring& label) { label_.set_text(label); }
  Glib::ustring labelText() const { return label_.get_text(); }
  void setBusy(bool busy);
  bool busy() const { return busy_; }

 private:
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 10};
  BusySpinner spinner_;
  Gtk::Label label_;
  bool busy_ = false;
};

// The brand's secondary action: the label on a faint capsule.
class QuietButton : public Gtk::Button {
 public:
  explicit QuietButton(const Glib::ustring& label = {});
};

// The brand styles on a button made elsewhere (its own label kept).
void addBrandButtonStyle(Gtk::Button& button);
void addQuietButtonStyle(Gtk::Button& button);

}  // namespace bv
