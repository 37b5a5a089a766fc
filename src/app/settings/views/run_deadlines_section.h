#pragma once

#include <gtkmm.h>

#include <memory>

#include "app/settings/deadlines/run_deadlines_model.h"
#include "ui/notice_label.h"
#include "ui/view_binding.h"

namespace bv {

// The content of the settings window's Calendar section (its header and
// footer belong to the window): the runs with a known deadline, each with
// its button, and the failures. A load pass starts each time the section
// comes on screen.
class RunDeadlinesSection : public Gtk::Box {
 public:
  explicit RunDeadlinesSection(std::shared_ptr<RunDeadlinesModel> model);

 private:
  void renderContent(const RunDeadlinesContent& content);

  std::shared_ptr<RunDeadlinesModel> model_;
  NoticeLabel loadFailed_;
  NoticeLabel error_;
  Gtk::Box errorRoom_{Gtk::ORIENTATION_VERTICAL, 0};
  ViewBinding binding_;
};

std::unique_ptr<Gtk::Widget> makeRunDeadlinesSection(RunDeadlinesModel::Parts parts);

}  // namespace bv
