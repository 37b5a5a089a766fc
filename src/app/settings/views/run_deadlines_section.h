#pragma once

#include <gtkmm.h>

#include <memory>
#include <vector>

#include "app/settings/deadlines/run_deadlines_model.h"
#include "ui/notice_label.h"
#include "ui/view_binding.h"

namespace bv {

// The content of the settings window's Calendar section (its header and
// footer belong to the window): the calendar deadlines go to, why the runs
// can't be listed, the runs with a known deadline, each with its button,
// and the failures. A load pass starts each time the section comes on
// screen, and the calendars are looked at again each time its window comes
// forward.
class RunDeadlinesSection : public Gtk::Box {
 public:
  explicit RunDeadlinesSection(std::shared_ptr<RunDeadlinesModel> model);
  ~RunDeadlinesSection() override;

 private:
  void followWindow();
  void renderContent(const RunDeadlinesContent& content);
  void renderCalendars(const RunDeadlinesContent& content);

  std::shared_ptr<RunDeadlinesModel> model_;
  // The choice stays the same widget while the content changes: a list the
  // user has open is not pulled away by a deadline that arrives.
  Gtk::Box calendarRow_{Gtk::ORIENTATION_HORIZONTAL, 12};
  Gtk::ComboBoxText calendarChoice_;
  std::vector<MacCalendarInfo> shownChoices_;
  NoticeLabel calendarNotice_;
  NoticeLabel unlisted_;
  Gtk::Box runs_{Gtk::ORIENTATION_VERTICAL, 8};
  NoticeLabel error_;
  Gtk::Box errorRoom_{Gtk::ORIENTATION_VERTICAL, 0};
  // Cut as the section is freed: the box it is unmaps and leaves its window
  // after the model is gone.
  std::vector<sigc::connection> following_;
  sigc::connection windowActive_;
  ViewBinding binding_;
};

std::unique_ptr<Gtk::Widget> makeRunDeadlinesSection(RunDeadlinesModel::Parts parts);

}  // namespace bv
