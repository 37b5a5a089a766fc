/*
 * Shows the center's outcome entries as a scrolling list of reusable rows. The constructor builds
 * the header, scroller and "more" label and then follows the center's entries. Each change goes
 * through render(), which keeps a copy of the entries, adds or removes rows only at the tail and
 * refills each row in order. The row count is capped by rowsWanted_, and scrolling near the end
 * raises that cap by kRowsAtOnce and renders the stored copy again.
 */
#include "evidence/views/file_outcomes_view.h"

#include <algorithm>
#include <cstdint>

#include "ui/app_style.h"

namespace bv {

// One entry: its name and state above each other, the dismiss button beside.
// Made once and filled with each entry that comes to stand in its place.
struct FileOutcomesView::Row {
  // The state label and the dismiss button are left out of show_all so that only show() decides
  // whether they appear. The click handler reads id when clicked, so a reused row dismisses
  // whichever entry it holds at that moment.
  explicit Row(LocalEvidenceCenter& center) {
    name.set_xalign(0);
    name.set_ellipsize(Pango::ELLIPSIZE_MIDDLE);
    state.set_xalign(0);
    state.set_line_wrap(true);
    addStyle(state, "bv-secondary");
    state.set_no_show_all(true);
    texts.pack_start(name, Gtk::PACK_SHRINK);
    texts.pack_start(state, Gtk::PACK_SHRINK);
    texts.pack_start(notice, Gtk::PACK_SHRINK);
    box.pack_start(texts, Gtk::PACK_EXPAND_WIDGET);
    dismiss.set_label(outcome_texts::kDismiss);
    dismiss.set_valign(Gtk::ALIGN_CENTER);
    dismiss.set_no_show_all(true);
    box.pack_end(dismiss, Gtk::PACK_SHRINK);
    binding.handle(dismiss.signal_clicked(), [this, &center] { center.dismissOutcome(id); });
    box.show_all();
  }

  // For example, a failed outcome puts its text in the notice as an error and empties and hides
  // the state label. Any state other than failed or saved clears the notice and shows its text in
  // the plain label.
  void show(const FileOutcome& outcome) {
    id = outcome.id;
    name.set_text(outcome.name);
    const std::string text = outcomeStateText(outcome);
    // Failures and saves are notices; the other states plain lines.
    const bool failed = outcome.state == FileOutcome::State::failed;
    const bool saved = outcome.state == FileOutcome::State::saved;
    if (failed || saved) {
      notice.setNotice(text, failed ? NoticeKind::error : NoticeKind::success);
    } else {
      notice.setNotice(std::nullopt);
    }
    state.set_text(failed || saved ? "" : text);
    state.set_visible(!failed && !saved);
    dismiss.set_visible(outcome.finished());
  }

  std::uint64_t id = 0;
  Gtk::Box box{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Box texts{Gtk::ORIENTATION_VERTICAL, 2};
  Gtk::Label name;
  Gtk::Label state;
  NoticeLabel notice;
  Gtk::Button dismiss;
  ViewBinding binding;
};

FileOutcomesView::FileOutcomesView(LocalEvidenceCenter& center)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6), center_(center) {
  // This keeps a parent's show_all from revealing the view; only render()'s set_visible does that,
  // once entries exist.
  set_no_show_all(true);
  header_.set_margin_start(20);
  header_.set_margin_end(20);
  header_.set_margin_top(6);
  list_.set_margin_start(20);
  list_.set_margin_end(20);
  list_.set_margin_bottom(20);
  heading_.set_text(outcome_texts::kHeading);
  heading_.set_xalign(0);
  addStyle(heading_, "bv-secondary");
  dismissAll_.set_label(outcome_texts::kDismissAll);
  dismissAll_.set_no_show_all(true);
  header_.pack_start(heading_, Gtk::PACK_EXPAND_WIDGET);
  header_.pack_end(dismissAll_, Gtk::PACK_SHRINK);
  scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller_.set_min_content_height(90);
  scroller_.set_max_content_height(200);
  scroller_.set_propagate_natural_height(true);
  more_.set_xalign(0);
  addStyle(more_, "bv-secondary");
  more_.set_no_show_all(true);
  list_.pack_end(more_, Gtk::PACK_SHRINK);
  scroller_.add(list_);
  pack_start(separator_, Gtk::PACK_SHRINK);
  pack_start(header_, Gtk::PACK_SHRINK);
  pack_start(scroller_, Gtk::PACK_EXPAND_WIDGET);
  separator_.show();
  header_.show_all();
  scroller_.show_all();
  binding_.handle(dismissAll_.signal_clicked(), [this] { center_.dismissFinishedOutcomes(); });
  binding_.handle(scroller_.get_vadjustment()->signal_value_changed(), [this] { scrolled(); });
  binding_.follow(center_.outcomes().entries(), [this](const auto& outcomes) { render(outcomes); });
}

FileOutcomesView::~FileOutcomesView() = default;

// For example, with a page size of 200 and an upper bound of 2000, rows are added only once the
// value reaches 1600, that is, when the view's bottom edge is within one page of the end.
void FileOutcomesView::scrolled() {
  const auto adjustment = scroller_.get_vadjustment();
  if (rows_.size() >= outcomes_.size()) return;
  // Within a page of the end.
  if (adjustment->get_value() + 2 * adjustment->get_page_size() < adjustment->get_upper()) return;
  // Not inside the allocation that may have moved the scroller.
  binding_.renderWhenIdle([this] {
    // This counts from the rows that exist now; render() then clamps the value to the number of
    // entries.
    rowsWanted_ = rows_.size() + kRowsAtOnce;
    render(outcomes_);
  });
}

void FileOutcomesView::render(const std::vector<FileOutcome>& outcomes) {
  // When called from scrolled(), the argument is outcomes_ itself, and the address check avoids
  // copying the vector onto itself.
  if (&outcomes != &outcomes_) outcomes_ = outcomes;
  binding_.render([&] {
    // For example, 250 entries with rowsWanted_ at 100 give 100 rows, then 200 after one scroll to
    // the end, then 250. With 30 entries rowsWanted_ drops to 30, and the max with kRowsAtOnce
    // lets it grow back to 100 when more entries arrive.
    const std::size_t shown = std::min(outcomes.size(), std::max(rowsWanted_, kRowsAtOnce));
    // The rows stay and take the entries in order; only the last are added
    // or taken away, so that what an accessibility client read stays valid.
    while (rows_.size() > shown) {
      list_.remove(rows_.back()->box);
      rows_.pop_back();
    }
    while (rows_.size() < shown) {
      rows_.push_back(std::make_unique<Row>(center_));
      list_.pack_start(rows_.back()->box, Gtk::PACK_SHRINK);
    }
    for (std::size_t i = 0; i < shown; ++i) rows_[i]->show(outcomes[i]);
    rowsWanted_ = shown;
    const std::size_t rest = outcomes.size() - shown;
    more_.set_text(outcome_texts::moreBelow(rest));
    more_.set_visible(rest > 0);
    const auto finished = std::count_if(outcomes.begin(), outcomes.end(), [](const auto& o) { return o.finished(); });
    // Dismiss-all appears only when at least two entries are finished, since a single finished
    // entry already has its own button.
    dismissAll_.set_visible(finished > 1);
    set_visible(!outcomes.empty());
  });
}

std::string FileOutcomesView::rowName(std::size_t index) const { return rows_.at(index)->name.get_text(); }

std::string FileOutcomesView::rowState(std::size_t index) const {
  const auto& row = *rows_.at(index);
  // A failed or saved row carries its text in the notice and any other row in the state label;
  // this returns whichever one holds it.
  if (auto notice = row.notice.notice()) return *notice;
  return row.state.get_text();
}

Gtk::Button* FileOutcomesView::dismissButton(std::size_t index) {
  auto& row = *rows_.at(index);
  return row.dismiss.get_visible() ? &row.dismiss : nullptr;
}

}  // namespace bv
