#pragma once

#include <gtkmm.h>

#include <optional>
#include <string>

#include "theme/brand_looks.h"
#include "ui/busy_spinner.h"

namespace bv {

// One row of a progress list: a state icon (a spinner while active), the
// title and an optional detail. Assistive technology reads it as one element
// named "Title, state", with the detail as its description.
class StepRow : public Gtk::Box {
 public:
  StepRow(const std::string& title, StepRowState state, const std::optional<std::string>& detail = std::nullopt);

  void update(const std::string& title, StepRowState state, const std::optional<std::string>& detail);
  StepRowState state() const { return state_; }

 private:
  bool drawIcon(const Cairo::RefPtr<Cairo::Context>& cr);

  StepRowState state_ = StepRowState::pending;
  Gtk::Box iconBox_;
  Gtk::DrawingArea icon_;
  BusySpinner spinner_{14};
  Gtk::Box texts_{Gtk::ORIENTATION_VERTICAL, 2};
  Gtk::Label title_;
  Gtk::Label detail_;
};

}  // namespace bv
