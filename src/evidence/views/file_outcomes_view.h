#pragma once

#include <gtkmm.h>

#include <memory>
#include <string>
#include <vector>

#include "evidence/local_evidence_center.h"
#include "ui/notice_label.h"
#include "ui/view_binding.h"

namespace bv {

// The review window's list of what became of each file and capture handed
// in: its name, its state or why it failed, and a dismiss button once it is
// finished. Hidden while the list is empty. Decides nothing itself. Main
// thread.
class FileOutcomesView final : public Gtk::Box {
 public:
  explicit FileOutcomesView(LocalEvidenceCenter& center);
  ~FileOutcomesView() override;

  // For tests: the rows shown, in order.
  struct Row;
  std::size_t rowCount() const { return rows_.size(); }
  std::string rowName(std::size_t index) const;
  std::string rowState(std::size_t index) const;
  // Absent while the entry is under way.
  Gtk::Button* dismissButton(std::size_t index);
  Gtk::Button& dismissAllButton() { return dismissAll_; }

 private:
  void render(const std::vector<FileOutcome>& outcomes);

  LocalEvidenceCenter& center_;
  Gtk::Separator separator_;
  Gtk::Box header_{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Label heading_;
  Gtk::Button dismissAll_;
  Gtk::ScrolledWindow scroller_;
  Gtk::Box list_{Gtk::ORIENTATION_VERTICAL, 8};
  std::vector<std::unique_ptr<Row>> rows_;
  // After the widgets: its handlers go first.
  ViewBinding binding_;
};

}  // namespace bv
