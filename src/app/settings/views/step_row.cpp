/*
 * Builds one progress row: an 18-pixel box holding a drawn icon and a spinner, beside a column of
 * title and optional detail. The constructor assembles the widgets and then calls update, so the
 * first state takes the same path as every later one. update stores the state, sets the texts,
 * shows either the spinner (active) or the icon (any other state), swaps the title's style classes
 * and names the row for assistive technology; drawIcon paints the icon from the stored state.
 */
#include "app/settings/views/step_row.h"

#include <cmath>

#include "ui/brand_drawing.h"

namespace bv {

namespace {

// Side of the square icon area in pixels; every icon shape is drawn around its centre at (9, 9).
constexpr int kIconBox = 18;

// Only adds the circle to the path; each caller sets the line or colour and then strokes or fills
// it.
void circle(const Cairo::RefPtr<Cairo::Context>& cr, double radius) {
  cr->arc(kIconBox / 2.0, kIconBox / 2.0, radius, 0, 2 * M_PI);
}

}  // namespace

StepRow::StepRow(const std::string& title, StepRowState state, const std::optional<std::string>& detail)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12) {
  set_valign(Gtk::ALIGN_START);
  iconBox_.set_size_request(kIconBox, kIconBox);
  iconBox_.set_valign(Gtk::ALIGN_START);
  icon_.set_size_request(kIconBox, kIconBox);
  // drawIcon reads state_, which update sets before it queues a redraw.
  icon_.signal_draw().connect(sigc::mem_fun(*this, &StepRow::drawIcon));
  spinner_.set_halign(Gtk::ALIGN_CENTER);
  spinner_.set_valign(Gtk::ALIGN_CENTER);
  iconBox_.pack_start(icon_, Gtk::PACK_EXPAND_WIDGET);
  iconBox_.pack_start(spinner_, Gtk::PACK_EXPAND_WIDGET);
  pack_start(iconBox_, Gtk::PACK_SHRINK);
  title_.set_xalign(0);
  title_.set_line_wrap(true);
  title_.get_style_context()->add_class("bv-step-title");
  detail_.set_xalign(0);
  detail_.set_line_wrap(true);
  detail_.get_style_context()->add_class("bv-step-detail");
  // What update() hides stays hidden when a parent shows everything.
  for (Gtk::Widget* part :
       {static_cast<Gtk::Widget*>(&detail_), static_cast<Gtk::Widget*>(&icon_), static_cast<Gtk::Widget*>(&spinner_)}) {
    part->set_no_show_all(true);
  }
  texts_.pack_start(title_, Gtk::PACK_SHRINK);
  texts_.pack_start(detail_, Gtk::PACK_SHRINK);
  pack_start(texts_, Gtk::PACK_EXPAND_WIDGET);
  // show_all skips the parts marked above, so update alone decides whether detail, icon and
  // spinner appear.
  show_all();
  update(title, state, detail);
}

void StepRow::update(const std::string& title, StepRowState state, const std::optional<std::string>& detail) {
  state_ = state;
  title_.set_text(title);
  detail_.set_text(detail.value_or(""));
  // A detail of nullopt hides the label; an empty string that is present still shows it, empty.
  detail_.set_visible(detail.has_value());
  const bool active = state == StepRowState::active;
  // Icon and spinner never show together: active shows the spinner alone, every other state the
  // icon alone.
  icon_.set_visible(!active);
  spinner_.set_visible(active);
  if (active) {
    // The spinner runs only while it is visible, in the active state.
    spinner_.start();
  } else {
    spinner_.stop();
  }
  auto style = title_.get_style_context();
  // Both classes are dropped first, so a row that leaves active or pending keeps no stale class;
  // done and failed end with neither.
  style->remove_class("bv-active");
  style->remove_class("bv-pending");
  if (active) style->add_class("bv-active");
  if (state == StepRowState::pending) style->add_class("bv-pending");
  // The icon's shape depends on state_, so it must be repainted after each update.
  icon_.queue_draw();

  // One element for assistive technology.
  auto accessible = get_accessible();
  accessible->set_name(stepRowAccessibleLabel(title, state));
  accessible->set_description(detail.value_or(""));
  for (Gtk::Widget* part : {static_cast<Gtk::Widget*>(&title_), static_cast<Gtk::Widget*>(&detail_)}) {
    // Marking both labels redundant keeps screen readers from reading their text a second time
    // after the row's own name and description.
    part->get_accessible()->set_role(Atk::ROLE_REDUNDANT_OBJECT);
  }
}

bool StepRow::drawIcon(const Cairo::RefPtr<Cairo::Context>& cr) {
  // This colour is used only for the pending outline, at 35 percent opacity, so it follows the
  // row's theme and state.
  const Gdk::RGBA fg = get_style_context()->get_color(get_state_flags());
  switch (state_) {
    case StepRowState::pending:
      // An outline of radius 7 and width 1.5 spans radii 6.25 to 7.75, inside the 9-pixel half
      // box.
      circle(cr, 7);
      cr->set_line_width(1.5);
      cr->set_source_rgba(fg.get_red(), fg.get_green(), fg.get_blue(), 0.35);
      cr->stroke();
      break;
    case StepRowState::done:
      // A sage disc of radius 8 with a white tick from (5.2, 9.2) down to (7.8, 11.8) and up to
      // (12.8, 6.4).
      circle(cr, 8);
      setSource(cr, Brand::sage);
      cr->fill();
      cr->move_to(5.2, 9.2);
      cr->line_to(7.8, 11.8);
      cr->line_to(12.8, 6.4);
      cr->set_line_width(1.8);
      cr->set_line_cap(Cairo::LINE_CAP_ROUND);
      cr->set_line_join(Cairo::LINE_JOIN_ROUND);
      cr->set_source_rgb(1, 1, 1);
      cr->stroke();
      break;
    case StepRowState::failed:
      circle(cr, 8);
      setSource(cr, Brand::rust);
      cr->fill();
      cr->set_source_rgb(1, 1, 1);
      // A bar from x 8.1 to 9.9, centred on 9, and from y 4.4 to 10.6, with a dot at (9, 12.9)
      // below it.
      cr->rectangle(8.1, 4.4, 1.8, 6.2);
      cr->fill();
      cr->arc(9, 12.9, 1.05, 0, 2 * M_PI);
      cr->fill();
      break;
    // Nothing to paint: the icon is hidden while the spinner shows.
    case StepRowState::active: break;
  }
  // Returning true ends the draw signal here, so no other handler paints over the icon.
  return true;
}

}  // namespace bv
