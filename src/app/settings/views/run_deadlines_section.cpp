/*
 * Draws the deadlines part of the Calendar settings from its model. The constructor packs a
 * calendar choice row, its notice, the unlisted notice, the run list and an error room. It starts
 * a model load on map, tells the model on unmap, and tells it when the window comes forward. Each
 * content change is drawn when idle. renderCalendars keeps the same combo widget and refills its
 * rows only when the calendar list changes. renderContent rebuilds the run rows with an Add button
 * or the added text for each run.
 */
#include "app/settings/views/run_deadlines_section.h"

#include <string>
#include <utility>

#include "app/settings/views/section_parts.h"
#include "ui/combo_rows.h"

namespace bv {

RunDeadlinesSection::RunDeadlinesSection(std::shared_ptr<RunDeadlinesModel> model)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8), model_(std::move(model)) {
  // One maximum width for all three notices keeps long failures wrapped inside the section's
  // narrow column.
  for (NoticeLabel* notice : {&calendarNotice_, &unlisted_, &error_}) notice->set_max_width_chars(52);
  // The calendar for deadlines is a setting of its own, first; why the runs
  // can't be listed is said where the list would be; a failure to add one
  // comes under the list, in room kept for it.
  calendarRow_.pack_start(*section::name(std::string(RunDeadlinesModel::kChooseCalendar)), Gtk::PACK_SHRINK);
  calendarChoice_.get_accessible()->set_name(std::string(RunDeadlinesModel::kChooseCalendar));
  section::wheelScrollsForm(calendarChoice_);
  calendarRow_.pack_start(calendarChoice_, Gtk::PACK_SHRINK);
  // With no-show-all, the parent's show_all never reveals the row; only renderCalendars shows or
  // hides it.
  calendarRow_.set_no_show_all();
  pack_start(calendarRow_, Gtk::PACK_SHRINK);
  pack_start(calendarNotice_, Gtk::PACK_SHRINK);
  pack_start(unlisted_, Gtk::PACK_SHRINK);
  // Shown only with something in it: an empty list keeps no gap.
  runs_.set_no_show_all();
  pack_start(runs_, Gtk::PACK_SHRINK);
  section::keepRoom(errorRoom_, error_, error_, 2);
  pack_start(errorRoom_, Gtk::PACK_SHRINK);
  binding_.handle(calendarChoice_.signal_changed(), [this] {
    // An empty id comes from a cleared choice, such as set_active(-1) in renderCalendars, and is
    // not passed to the model as a choice.
    const Glib::ustring id = calendarChoice_.get_active_id();
    if (!id.empty()) model_->chooseCalendar(id);
  });
  // The three connections capture this and are kept so the destructor can cut them.
  following_ = {signal_map().connect([this] { model_->load(); }), signal_unmap().connect([this] { model_->hidden(); }),
                signal_hierarchy_changed().connect([this](Gtk::Widget*) { followWindow(); })};
  binding_.follow(
      model_->contentChanges(), [this](const auto&) { renderContent(model_->content()); },
      ViewBinding::Redraw::whenIdle);
}

RunDeadlinesSection::~RunDeadlinesSection() {
  for (sigc::connection& connection : following_) connection.disconnect();
  windowActive_.disconnect();
}

void RunDeadlinesSection::followWindow() {
  windowActive_.disconnect();
  auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
  if (!window || !window->get_is_toplevel()) return;
  windowActive_ = window->property_is_active().signal_changed().connect([this, window] {
    if (window->is_active()) model_->cameForward();
  });
}

void RunDeadlinesSection::renderCalendars(const RunDeadlinesContent& content) {
  // Rows are replaced only when the calendar list itself changes; the chosen entry is set again on
  // every render.
  if (content.calendarChoices != shownChoices_) {
    std::vector<ComboRow> rows;
    for (const MacCalendarInfo& calendar : content.calendarChoices) rows.push_back({calendar.id, calendar.title});
    // In place: an entry a screen reader has read stays the same object.
    setComboRows(calendarChoice_, rows);
    shownChoices_ = content.calendarChoices;
  }
  if (content.chosenCalendar) {
    calendarChoice_.set_active_id(*content.chosenCalendar);
  } else {
    calendarChoice_.set_active(-1);
  }
  // Because of no-show-all, making the row visible does not show its label and combo, so they are
  // shown explicitly. An empty calendar list hides the whole row.
  calendarRow_.set_visible(!content.calendarChoices.empty());
  if (!content.calendarChoices.empty()) calendarRow_.show_all_children();
  calendarNotice_.setNotice(content.calendarNotice);
}

void RunDeadlinesSection::renderContent(const RunDeadlinesContent& content) {
  renderCalendars(content);
  // The same label shows either a failure or a neutral reason, chosen by unlistedIsFailure.
  unlisted_.setNotice(content.unlistedText, content.unlistedIsFailure ? NoticeKind::error : NoticeKind::neutral);
  section::clear(runs_);
  if (content.emptyText) runs_.pack_start(*section::secondary(*content.emptyText), Gtk::PACK_SHRINK);
  for (const RunDeadlineRow& run : content.rows) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
    row->pack_start(*section::name(run.title), Gtk::PACK_EXPAND_WIDGET);
    Gtk::Label* deadline = section::secondary(run.deadline);
    deadline->set_line_wrap(false);
    row->pack_start(*deadline, Gtk::PACK_SHRINK);
    runs_.pack_start(*row, Gtk::PACK_SHRINK);
    // A run that has already been added shows its added text instead of an Add button.
    if (run.addedText) {
      runs_.pack_start(*section::secondary(*run.addedText), Gtk::PACK_SHRINK);
    } else {
      auto* add = Gtk::make_managed<Gtk::Button>(std::string(RunDeadlinesModel::kAdd));
      add->set_halign(Gtk::ALIGN_START);
      add->set_sensitive(run.addEnabled);
      add->get_accessible()->set_name(std::string(RunDeadlinesModel::kAdd) + ": " + run.title);
      add->signal_clicked().connect([this, id = run.runId] { model_->add(id); });
      runs_.pack_start(*add, Gtk::PACK_SHRINK);
    }
  }
  if (content.checkingText) runs_.pack_start(*section::secondary(*content.checkingText), Gtk::PACK_SHRINK);
  runs_.show_all_children();
  // The list is visible only when it has children. With no empty text, no runs and no checking
  // text, it is hidden and leaves no gap.
  runs_.set_visible(!runs_.get_children().empty());
  error_.setNotice(content.errorText);
}

// Makes the model from its parts and wraps it in the section.
std::unique_ptr<Gtk::Widget> makeRunDeadlinesSection(RunDeadlinesModel::Parts parts) {
  return std::make_unique<RunDeadlinesSection>(RunDeadlinesModel::create(std::move(parts)));
}

}  // namespace bv
