#include "app/settings/views/run_deadlines_section.h"

#include <string>
#include <utility>

#include "app/settings/views/section_parts.h"

namespace bv {

RunDeadlinesSection::RunDeadlinesSection(std::shared_ptr<RunDeadlinesModel> model)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8), model_(std::move(model)) {
  for (NoticeLabel* notice : {&loadFailed_, &error_}) notice->set_max_width_chars(52);
  // Runs that could not be read are said where the list would be; a failure
  // to add one comes under the list, in room kept for it.
  pack_start(loadFailed_, Gtk::PACK_SHRINK);
  section::keepRoom(errorRoom_, error_, error_, 2);
  pack_start(errorRoom_, Gtk::PACK_SHRINK);
  signal_map().connect([this] { model_->load(); });
  binding_.follow(
      model_->contentChanges(), [this](const auto&) { renderContent(model_->content()); },
      ViewBinding::Redraw::whenIdle);
}

void RunDeadlinesSection::renderContent(const RunDeadlinesContent& content) {
  // The notice of the runs and the failure's room stay; the rest is built again.
  for (Gtk::Widget* child : get_children()) {
    if (child != &loadFailed_ && child != &errorRoom_) delete child;
  }
  loadFailed_.setNotice(content.loadFailedText);
  if (!content.calendarChoices.empty()) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
    auto* label = section::name(std::string(RunDeadlinesModel::kChooseCalendar));
    row->pack_start(*label, Gtk::PACK_SHRINK);
    auto* choice = Gtk::make_managed<Gtk::ComboBoxText>();
    for (const MacCalendarInfo& calendar : content.calendarChoices) choice->append(calendar.id, calendar.title);
    if (content.chosenCalendar) choice->set_active_id(*content.chosenCalendar);
    choice->get_accessible()->set_name(std::string(RunDeadlinesModel::kChooseCalendar));
    choice->signal_changed().connect([this, choice] {
      const Glib::ustring id = choice->get_active_id();
      if (!id.empty()) model_->chooseCalendar(id);
    });
    row->pack_start(*choice, Gtk::PACK_SHRINK);
    pack_start(*row, Gtk::PACK_SHRINK);
  }
  if (content.emptyText) pack_start(*section::secondary(*content.emptyText), Gtk::PACK_SHRINK);
  for (const RunDeadlineRow& run : content.rows) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
    row->pack_start(*section::name(run.title), Gtk::PACK_EXPAND_WIDGET);
    Gtk::Label* deadline = section::secondary(run.deadline);
    deadline->set_line_wrap(false);
    row->pack_start(*deadline, Gtk::PACK_SHRINK);
    pack_start(*row, Gtk::PACK_SHRINK);
    if (run.added) {
      pack_start(*section::secondary(RunDeadlinesModel::kAdded), Gtk::PACK_SHRINK);
    } else {
      auto* add = Gtk::make_managed<Gtk::Button>(std::string(RunDeadlinesModel::kAdd));
      add->set_halign(Gtk::ALIGN_START);
      add->set_sensitive(run.addEnabled);
      add->get_accessible()->set_name(std::string(RunDeadlinesModel::kAdd) + ": " + run.title);
      add->signal_clicked().connect([this, id = run.runId] { model_->add(id); });
      pack_start(*add, Gtk::PACK_SHRINK);
    }
  }
  if (content.checkingText) pack_start(*section::secondary(*content.checkingText), Gtk::PACK_SHRINK);
  reorder_child(errorRoom_, -1);
  error_.setNotice(content.errorText);
  show_all();
}

std::unique_ptr<Gtk::Widget> makeRunDeadlinesSection(RunDeadlinesModel::Parts parts) {
  return std::make_unique<RunDeadlinesSection>(RunDeadlinesModel::create(std::move(parts)));
}

}  // namespace bv
