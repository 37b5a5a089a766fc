/*
 * Builds the step indicator as a centred row of items, each a drawing area (the capsule) above a
 * title label, one item per step. setCurrent asks stepDots for each dot's width, title and flags,
 * applies them to the stored widgets and names the whole row for assistive technology. drawDot
 * then paints each capsule as a pill from that same dots_ list: filled ones with the ember
 * gradient of the current theme look, the rest as a faint tint of the text colour. A theme look
 * change only repaints, since the gradient is read from the theme at draw time.
 */
#include "app/settings/views/step_dots.h"

#include <cmath>

#include "app/settings/views/onboarding_style.h"
#include "core/concurrency/main_thread.h"
#include "theme/brand.h"
#include "ui/app_style.h"
#include "ui/brand_drawing.h"
#include "ui/label.h"

namespace bv {

StepDots::StepDots(ThemeAppearanceStore& theme, int count, int current, std::vector<std::string_view> titles)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 18), theme_(theme), count_(count), titles_(std::move(titles)) {
  assertOnMainThread();
  installAppStyle();
  set_halign(Gtk::ALIGN_CENTER);
  // Capsules get no size here; setCurrent gives each its width once the layout is known.
  for (int index = 0; index < count_; ++index) {
    auto* item = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6));
    auto* capsule = Gtk::manage(new Gtk::DrawingArea());
    capsule->set_halign(Gtk::ALIGN_CENTER);
    // The index is captured by value, so each capsule draws its own entry of dots_; drawDot checks
    // it against the current list.
    capsule->signal_draw().connect(
        [this, index](const Cairo::RefPtr<Cairo::Context>& cr) { return drawDot(cr, static_cast<size_t>(index)); });
    auto* label = makeLabel("", {"bv-ob-dot-title"}, {.centred = true});
    item->pack_start(*capsule, Gtk::PACK_SHRINK);
    item->pack_start(*label, Gtk::PACK_SHRINK);
    pack_start(*item, Gtk::PACK_SHRINK);
    capsules_.push_back(capsule);
    labels_.push_back(label);
  }
  // The filled gradient is read from theme_.look() inside drawDot, so a redraw is all a look
  // change needs.
  binding_.follow(theme_.lookChanges(), [this](const ThemeLook&) { queue_draw(); });
  show_all();
  // current_ starts at -1, so this first call lays the dots out for any step other than -1; with
  // -1 nothing is laid out and every capsule stays unsized and undrawn.
  setCurrent(current);
}

void StepDots::setCurrent(int current) {
  assertOnMainThread();
  if (current == current_) return;
  current_ = current;
  dots_ = stepDots(count_, current_, titles_);
  // capsules_ and labels_ are indexed by each dot's position, so the layout must give no more dots
  // than count_.
  for (size_t index = 0; index < dots_.size(); ++index) {
    capsules_[index]->set_size_request(dots_[index].width, kStepDotHeight);
    labels_[index]->set_text(dots_[index].title);
    auto context = labels_[index]->get_style_context();
    if (dots_[index].current) {
      context->add_class("bv-ob-current");
    } else {
      context->remove_class("bv-ob-current");
    }
    capsules_[index]->queue_draw();
  }
  get_accessible()->set_name(stepDotsAccessibleLabel(count_, current_, titles_));
}

// Returns false, leaving the capsule blank, until a layout has covered this index.
bool StepDots::drawDot(const Cairo::RefPtr<Cairo::Context>& cr, size_t index) {
  if (index >= dots_.size()) return false;
  const double width = capsules_[index]->get_allocated_width();
  const double height = capsules_[index]->get_allocated_height();
  // A pill made of two half circles joined by close_path: for a 24 by 8 capsule the radius is 4,
  // the left arc is centred at (4, 4) and runs from the bottom through the left edge to the top,
  // the right one at (20, 4) from the top through the right edge back down.
  const double radius = height / 2;
  cr->begin_new_sub_path();
  cr->arc(radius, radius, radius, M_PI / 2, 3 * M_PI / 2);
  cr->arc(width - radius, radius, radius, 3 * M_PI / 2, M_PI / 2);
  cr->close_path();
  if (dots_[index].filled) {
    const Brand::Ember ember = Brand::ember(theme_.look());
    // The gradient runs diagonally from the top left to the bottom right corner of this capsule.
    auto gradient = Cairo::LinearGradient::create(0, 0, width, height);
    gradient->add_color_stop_rgba(0, ember.from.red, ember.from.green, ember.from.blue, ember.from.alpha);
    gradient->add_color_stop_rgba(1, ember.to.red, ember.to.green, ember.to.blue, ember.to.alpha);
    cr->set_source(gradient);
  } else {
    // Unfilled capsules use the label colour at 12 percent opacity, so they follow a light or dark
    // theme without a colour of their own.
    const Gdk::RGBA fg = capsules_[index]->get_style_context()->get_color(Gtk::STATE_FLAG_NORMAL);
    cr->set_source_rgba(fg.get_red(), fg.get_green(), fg.get_blue(), 0.12);
  }
  cr->fill();
  return true;
}

}  // namespace bv
