#include "evidence/views/evidence_editor_view.h"

#include <array>

#include "core/concurrency/main_thread.h"
#include "core/concurrency/observable_operators.h"
#include "ui/app_style.h"
#include "ui/combo_rows.h"
#include "ui/label.h"

namespace bv {

namespace {

constexpr LabelLayout kWrapped{.fit = LabelFit::wrap};
// The lines kept for a notice: the longest the review gives at its narrowest.
constexpr std::size_t kNoticeLines = 3;

// The editable fields of a row, in their columns.
struct RowField {
  std::string EvidenceField::*member;
  const char* placeholder;
  int width;
};
constexpr RowField kRowFields[] = {{&EvidenceField::label, "Metric", -1},
                                   {&EvidenceField::valueText, "Value", 90},
                                   {&EvidenceField::unit, "Unit", 80}};

// The line under a row's fields: what keeps the row from being sent, the
// two readings of its value to pick from when it reads two ways, and how
// its number reads under its section's scale.
struct ProblemLine {
  Gtk::Box* line;
  NoticeLabel* problem;
  Gtk::Box* pickers;
  std::array<Gtk::Button*, 2> picks;
  // What the file said, while the row asks.
  Gtk::Label* source;
  Gtk::Label* scale;
  // Confirms the file's number under the scale.
  Gtk::Button* useScaled;
  // The numbers of a row that asks which is its value.
  Gtk::Box* choices;
};

ProblemLine makeProblemLine() {
  ProblemLine out{Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6),
                  Gtk::make_managed<NoticeLabel>(),
                  Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4),
                  {Gtk::make_managed<Gtk::Button>(), Gtk::make_managed<Gtk::Button>()},
                  makeLabel("", {"bv-secondary"}, kWrapped),
                  makeLabel("", {"bv-secondary"}, kWrapped),
                  Gtk::make_managed<Gtk::Button>(),
                  Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4)};
  out.line->pack_start(*out.problem, Gtk::PACK_SHRINK);
  out.line->pack_start(*out.scale, Gtk::PACK_SHRINK);
  out.line->pack_start(*out.useScaled, Gtk::PACK_SHRINK);
  out.line->pack_start(*out.choices, Gtk::PACK_SHRINK);
  out.line->pack_start(*out.pickers, Gtk::PACK_SHRINK);
  out.line->pack_start(*out.source, Gtk::PACK_SHRINK);
  for (Gtk::Widget* shownWhenSet :
       std::initializer_list<Gtk::Widget*>{out.source, out.pickers, out.scale, out.useScaled, out.choices}) {
    shownWhenSet->set_no_show_all(true);
  }
  for (auto* pick : out.picks) {
    pick->show();
    out.pickers->pack_start(*pick, Gtk::PACK_SHRINK);
  }
  return out;
}

// The entry of one of a row's fields, attached to the grid in its column.
Gtk::Entry& attachFieldEntry(Gtk::Grid& grid, const RowField& field, int column, int top) {
  Gtk::Entry* entry = nullptr;
  if (field.member == &EvidenceField::unit) {
    // A unit the user picks, or types.
    auto* units = Gtk::make_managed<Gtk::ComboBoxText>(true);
    for (const auto& [raw, unit] : kMetricUnitRawValues) units->append(std::string(raw));
    entry = units->get_entry();
    units->set_size_request(field.width, -1);
    grid.attach(*units, column, top);
  } else {
    entry = Gtk::make_managed<Gtk::Entry>();
    grid.attach(*entry, column, top);
  }
  entry->set_placeholder_text(field.placeholder);
  if (field.width > 0) {
    entry->set_size_request(field.width, -1);
    entry->set_width_chars(8);
  } else {
    entry->set_hexpand(true);
  }
  return *entry;
}

}  // namespace

EvidenceEditorView::EvidenceEditorView(LocalEvidenceCenter& center, const LocalEvidenceItem& item, bool held)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12),
      center_(center),
      model_(item, center.targets().get(), center.decimalMark()),
      held_(held) {
  // It took the place of an item the pointer was on: a second click of a
  // double click must not act on what the user hasn't seen yet.
  if (held_) {
    release_ = Glib::signal_timeout().connect(
        [this] {
          held_ = false;
          render();
          return false;
        },
        kHeldMilliseconds);
  }
  set_border_width(20);
  pack_start(buildHeadline(item), Gtk::PACK_SHRINK);
  pack_start(buildSource(item), Gtk::PACK_SHRINK);
  pack_start(buildRows(), Gtk::PACK_EXPAND_WIDGET);
  pack_start(buildDestinations(), Gtk::PACK_SHRINK);
  pack_start(buildTargets(), Gtk::PACK_SHRINK);
  pack_start(buildNotice(), Gtk::PACK_SHRINK);
  // What of the file has left this computer already, if anything has.
  if (const auto sent = center_.sentLine(item))
    pack_start(*makeLabel(*sent, {"bv-secondary"}, kWrapped), Gtk::PACK_SHRINK);
  pack_start(buildButtons(), Gtk::PACK_SHRINK);
  // One draw of everything for the changes of a turn, whichever source changed.
  binding_.follow(coalesce([this] { render(); }, center_.targets(), center_.submitting(), center_.waitingRunsState(),
                           center_.reviewNotice()));
  render();
}

EvidenceEditorView::~EvidenceEditorView() { release_.disconnect(); }

Gtk::Widget& EvidenceEditorView::buildHeadline(const LocalEvidenceItem& item) {
  auto* headline = makeLabel(reviewHeadline(item.sourceKind), {}, kWrapped);
  Pango::AttrList bold;
  auto weight = Pango::Attribute::create_attr_weight(Pango::WEIGHT_BOLD);
  bold.insert(weight);
  headline->set_attributes(bold);
  return *headline;
}

Gtk::Widget& EvidenceEditorView::buildSource(const LocalEvidenceItem& item) {
  auto* source = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  source->pack_start(*makeLabel(item.sourceName, {}, kWrapped), Gtk::PACK_SHRINK);
  source->pack_start(*makeLabel(localTimeText(item.capturedAt), {"bv-secondary"}, kWrapped), Gtk::PACK_SHRINK);
  return *source;
}

Gtk::Widget& EvidenceEditorView::buildRows() {
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_min_content_height(140);
  scroller->set_max_content_height(260);
  scroller->set_propagate_natural_height(true);
  // The rows fit the width: nothing of them is hidden to the side.
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  auto* grid = Gtk::make_managed<Gtk::Grid>();
  grid->set_column_spacing(8);
  grid->set_row_spacing(6);
  int column = 0;
  for (const char* title : review_texts::kColumns) {
    grid->attach(*makeLabel(title, {"bv-secondary"}, kWrapped), column++, 0);
  }
  for (std::size_t i = 0; i < model_.rows().size(); ++i) buildRow(*grid, i);
  auto* rows = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  // One answer for the whole file, where rows ask about the same columns.
  auto* columns = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  for (const auto& column : model_.fileColumns()) {
    // A plain label: the column's name came from a file.
    auto* use = Gtk::make_managed<Gtk::Button>(useColumnText(column));
    binding_.handle(use->signal_clicked(), [this, column, columns] {
      model_.pickColumnEverywhere(column);
      center_.keepEdits(model_.itemId(), model_.rows());
      for (const auto& redraw : redrawRows_) redraw();
      columns->set_visible(!model_.fileColumns().empty());
    });
    columns->pack_start(*use, Gtk::PACK_SHRINK);
  }
  rows->pack_start(*columns, Gtk::PACK_SHRINK);
  rows->pack_start(*grid, Gtk::PACK_SHRINK);
  scroller->add(*rows);
  return *scroller;
}

void EvidenceEditorView::buildRow(Gtk::Grid& grid, std::size_t index) {
  // Each row takes two lines of the grid: its fields, then what keeps it
  // from being sent, across the whole width so that no text is cut.
  const int top = 2 * static_cast<int>(index) + 1;
  const ProblemLine problemLine = makeProblemLine();
  const auto showProblem = [this, index, line = problemLine] {
    line.problem->setNotice(model_.rowProblem(index));
    const auto source = model_.rowSource(index);
    // Plain text: it came from a file.
    line.source->set_text(source.value_or(""));
    line.source->set_visible(source.has_value());
    // Plain text: the scale's words came from a file.
    const auto scale = model_.scaleLine(index);
    line.scale->set_text(scale.value_or(""));
    line.scale->set_visible(scale.has_value());
    const auto scaled = model_.scaleChoice(index);
    line.useScaled->set_label("Use " + scaled.value_or(""));
    line.useScaled->set_visible(scaled.has_value());
    line.choices->set_visible(!model_.choices(index).empty());
    const auto readings = model_.readings(index);
    line.pickers->set_visible(readings.has_value());
    if (!readings) return;
    // Plain labels: the readings came from a file.
    line.picks[0]->set_label(readings->first);
    line.picks[1]->set_label(readings->second);
    line.picks[0]->set_tooltip_text("Use " + readings->first);
    line.picks[1]->set_tooltip_text("Use " + readings->second);
  };
  int col = 0;
  Gtk::Entry* valueEntry = nullptr;
  Gtk::Entry* unitEntry = nullptr;
  for (const auto& field : kRowFields) {
    Gtk::Entry& entry = attachFieldEntry(grid, field, col++, top);
    if (field.member == &EvidenceField::unit) unitEntry = &entry;
    if (field.member == &EvidenceField::valueText) {
      valueEntry = &entry;
      // Wide enough for the longest value read: none is shown cut.
      entry.set_width_chars(model_.valueFieldChars());
    }
    entry.set_text(model_.rows()[index].*(field.member));
    binding_.handle(entry.signal_changed(), [this, index, member = field.member, entry = &entry, showProblem] {
      model_.edit(index, member, entry->get_text());
      // Kept with the item, across a restart too.
      center_.keepEdits(model_.itemId(), model_.rows());
      showProblem();
    });
  }
  for (std::size_t i = 0; i < problemLine.picks.size(); ++i) {
    binding_.handle(problemLine.picks[i]->signal_clicked(), [this, index, second = i == 1, valueEntry, showProblem] {
      model_.pickReading(index, second);
      center_.keepEdits(model_.itemId(), model_.rows());
      binding_.render([&] { valueEntry->set_text(model_.rows()[index].valueText); });
      showProblem();
    });
  }
  binding_.handle(problemLine.useScaled->signal_clicked(), [this, index, valueEntry, showProblem] {
    model_.confirmScale(index);
    center_.keepEdits(model_.itemId(), model_.rows());
    binding_.render([&] { valueEntry->set_text(model_.rows()[index].valueText); });
    showProblem();
  });
  // Drawn anew after a pick: the value and the unit the choice brought.
  const auto redraw = [this, index, valueEntry, unitEntry, showProblem] {
    binding_.render([&] {
      valueEntry->set_text(model_.rows()[index].valueText);
      unitEntry->set_text(model_.rows()[index].unit);
    });
    showProblem();
  };
  redrawRows_.push_back(redraw);
  const auto offered = model_.choices(index);
  for (std::size_t i = 0; i < offered.size(); ++i) {
    // A plain label: the number and its column came from a file.
    const ValueChoice& choice = offered[i];
    auto* use = Gtk::make_managed<Gtk::Button>("Use " + choice.valueText +
                                               (choice.column.empty() ? "" : " (" + choice.column + ")"));
    use->show();
    binding_.handle(use->signal_clicked(), [this, index, i, redraw] {
      model_.pickChoice(index, i);
      center_.keepEdits(model_.itemId(), model_.rows());
      redraw();
    });
    problemLine.choices->pack_start(*use, Gtk::PACK_SHRINK);
  }
  auto* observed = makeLabel(localTimeText(model_.rows()[index].observedAt), {"bv-secondary"}, kWrapped);
  observed->set_size_request(150, -1);
  grid.attach(*observed, col++, top);
  grid.attach(*problemLine.line, 0, top + 1, col, 1);
  showProblem();
}

Gtk::Widget& EvidenceEditorView::buildDestinations() {
  auto* where = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  where->pack_start(*makeLabel(review_texts::kWhereItGoes, {}, kWrapped), Gtk::PACK_SHRINK);
  for (const auto& [key, text] : kDestinationCopy) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    row->pack_start(*Gtk::make_managed<Gtk::Image>("object-select-symbolic", Gtk::ICON_SIZE_MENU), Gtk::PACK_SHRINK);
    row->pack_start(*makeLabel(std::string(text), {}, kWrapped), Gtk::PACK_SHRINK);
    where->pack_start(*row, Gtk::PACK_SHRINK);
  }
  return *where;
}

Gtk::Widget& EvidenceEditorView::buildTargets() {
  pickerTitle_.set_text(review_texts::kPickerTitle);
  pickerTitle_.set_xalign(0);
  noTargets_.set_text(review_texts::kNoWeeklyReview);
  noTargets_.set_xalign(0);
  noTargets_.set_line_wrap(true);
  addStyle(noTargets_, "bv-secondary");
  // Which of them shows is the render's choice.
  for (Gtk::Widget* widget : std::initializer_list<Gtk::Widget*>{&pickerTitle_, &picker_, &noTargets_}) {
    widget->set_no_show_all(true);
    targets_.pack_start(*widget, Gtk::PACK_SHRINK);
  }
  // A long workspace name or run title is cut with "…" rather than widening
  // the window; the chosen entry says it whole in the tooltip.
  for (Gtk::CellRenderer* cell : picker_.get_cells()) {
    if (auto* text = dynamic_cast<Gtk::CellRendererText*>(cell)) text->property_ellipsize() = Pango::ELLIPSIZE_END;
  }
  binding_.handle(picker_.signal_changed(), [this] {
    model_.choose(picker_.get_active_id());
    render();
  });
  return targets_;
}

Gtk::Widget& EvidenceEditorView::buildNotice() {
  // Its room is kept while there is no notice: one that appears does not
  // move "Confirm and save" from under the pointer that clicked it.
  int width = 0;
  int height = 0;
  notice_.create_pango_layout(std::string(kNoticeLines - 1, '\n'))->get_pixel_size(width, height);
  noticeArea_.set_size_request(-1, height);
  noticeArea_.pack_start(notice_, Gtk::PACK_SHRINK);
  return noticeArea_;
}

Gtk::Widget& EvidenceEditorView::buildButtons() {
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  discard_.set_label(review_texts::kDiscard);
  // Each button acts on the item it was shown for, never on the one that took its place.
  binding_.handle(discard_.signal_clicked(), [this] {
    if (!held_) center_.discard(model_.itemId());
  });
  addStyle(confirm_, "suggested-action");
  confirm_.set_can_default(true);
  binding_.handle(confirm_.signal_clicked(), [this] {
    const auto target = model_.confirmTarget(center_.targets().get());
    if (!target || held_) return;
    center_.confirm(model_.itemId(), model_.rows(), *target);
  });
  buttons->pack_start(discard_, Gtk::PACK_SHRINK);
  buttons->pack_end(confirm_, Gtk::PACK_SHRINK);
  return *buttons;
}

void EvidenceEditorView::render() {
  assertOnMainThread();
  binding_.render([this] {
    renderTargets();
    const bool submitting = center_.submitting().get();
    confirm_.set_label(EvidenceEditorModel::confirmTitle(submitting));
    confirm_.set_sensitive(!held_ && EvidenceEditorModel::canConfirm(center_.targets().get(), submitting));
    // What is being sent is not listed as discarded meanwhile.
    discard_.set_sensitive(!held_ && !submitting);
    // A failure of the last confirmation first; else where the rest of a
    // file goes, when the user must say.
    const auto notice = center_.reviewNotice().get();
    notice_.setNotice(notice ? notice : model_.targetQuestion(center_.targets().get()));
  });
}

void EvidenceEditorView::renderTargets() {
  const auto targets = center_.targets().get();
  model_.targetsChanged(targets);
  std::vector<std::string> ids;
  for (const auto& target : targets) ids.push_back(target.inputRequestId);
  if (ids != shownTargetIds_) {
    std::vector<ComboRow> rows;
    for (const auto& target : targets) rows.push_back({target.inputRequestId, targetRowText(target)});
    // In place: an entry a screen reader has read stays the same object.
    setComboRows(picker_, rows);
    shownTargetIds_ = std::move(ids);
  }
  if (model_.target()) picker_.set_active_id(*model_.target());
  picker_.set_tooltip_text(picker_.get_active_text());
  const bool listed = !targets.empty();
  pickerTitle_.set_visible(listed);
  picker_.set_visible(listed);
  noTargets_.set_visible(!listed);
  if (!listed) noTargets_.set_text(noTargetsText(center_.waitingRunsState().get()));
}

}  // namespace bv
