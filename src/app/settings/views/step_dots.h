#pragma once

#include <gtkmm.h>

#include <string_view>
#include <vector>

#include "app/settings/onboarding/step_dots_layout.h"
#include "theme/theme_appearance_store.h"
#include "ui/view_binding.h"

namespace bv {

// The setup guide's step indicator: one capsule and title per step, those
// up to the current one in the ember gradient. Assistive technology reads
// the row as one element ("Step 2 of 5, This computer"). Main thread.
class StepDots final : public Gtk::Box {
 public:
  StepDots(ThemeAppearanceStore& theme, int count, int current, std::vector<std::string_view> titles);

  void setCurrent(int current);
  int current() const { return current_; }
  const std::vector<StepDot>& dots() const { return dots_; }

 private:
  bool drawDot(const Cairo::RefPtr<Cairo::Context>& cr, size_t index);

  ThemeAppearanceStore& theme_;
  int count_;
  int current_ = -1;
  std::vector<std::string_view> titles_;
  std::vector<StepDot> dots_;
  std::vector<Gtk::DrawingArea*> capsules_;
  std::vector<Gtk::Label*> labels_;
  ViewBinding binding_;
};

}  // namespace bv
