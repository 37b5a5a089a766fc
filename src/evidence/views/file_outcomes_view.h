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
//
// Rows are made kRowsAtOnce at a time, more as the list is scrolled to its
// end: thousands of files waiting at a start would otherwise hold the main
// thread for seconds making rows nobody scrolls to.
class FileOutcomesView final : public Gtk::Box {
 public:
  static constexpr std::size_t kRowsAtOnce = 100;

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
  Gtk::ScrolledWindow& scroller() { return scroller_; }
  // Under the rows while entries have none yet.
  const Gtk::Label& moreBelow() const { return more_; }

 private:
  void render(const std::vector<FileOutcome>& outcomes);
  // Scrolled to the end: the next rows are made.
  void scrolled();

  LocalEvidenceCenter& center_;
  Gtk::Separator separator_;
  Gtk::Box header_{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Label heading_;
  Gtk::Button dismissAll_;
  Gtk::ScrolledWindow scroller_;
  Gtk::Box list_{Gtk::ORIENTATION_VERTICAL, 8};
  // Under the rows: how many entries have no row yet.
  Gtk::Label more_;
  std::vector<std::unique_ptr<Row>> rows_;
  // The entries as last drawn, and how many of them get a row.
  std::vector<FileOutcome> outcomes_;
  std::size_t rowsWanted_ = kRowsAtOnce;
  // After the widgets: its handlers go first.
  ViewBinding binding_;
};

}  // namespace bv
