/*
 * A dialog that shows a staged capture for the user to confirm: a header with the adapter badge,
 * the page title and location, a table of metrics with include boxes, where the capture goes, a
 * target picker, a notice, and discard and confirm buttons. The widgets are built once in the
 * constructor from CaptureConfirmSheetModel; afterwards each change on the model's contentChanges
 * runs render(), which updates the include boxes, the target list and choice, the notice and the
 * confirm button. User actions go straight to the model. Closing the dialog asks the center to
 * dismiss it while the capture stays staged.
 */
#include "bridge/views/capture_confirm_sheet.h"

#include "core/concurrency/main_thread.h"
#include "core/time/iso8601.h"
#include "core/time/local_date_text.h"
#include "ui/app_style.h"
#include "ui/cut_text.h"
#include "ui/label.h"

namespace bv {
namespace {

// Cut labels ask for no more than this, so the sheet keeps its width.
constexpr LabelLayout kCell{.fit = LabelFit::cut, .maxWidthChars = 28};

// When a metric was observed as the user's locale writes a date and time;
// text that is no ISO 8601 time as it stands.
std::string observedTime(const std::string& observedAt) {
  // A string that does not parse is shown unchanged rather than dropped.
  const auto date = ISO8601Timestamp::date(observedAt);
  return date ? localDateTimeText(*date) : observedAt;
}

}  // namespace

CaptureConfirmSheet::CaptureConfirmSheet(MainQueue& queue, CaptureCenter& center, StagedCapture capture,
                                         metric_number::DecimalMark mark)
    : center_(center), model_(queue, center, std::move(capture), mark) {
  set_title("Confirm capture");
  // A height of -1 leaves the height to the content.
  set_default_size(560, -1);
  set_resizable(false);
  installAppStyle();

  auto* content = get_content_area();
  content->pack_start(layout_, Gtk::PACK_EXPAND_WIDGET);
  layout_.set_border_width(20);
  // The sheet's 560 width minus the 20-pixel border on each side gives 520.
  layout_.set_size_request(560 - 40, -1);
  layout_.pack_start(buildHeader(), Gtk::PACK_SHRINK);
  layout_.pack_start(buildPage(), Gtk::PACK_SHRINK);
  layout_.pack_start(buildMetrics(), Gtk::PACK_SHRINK);
  layout_.pack_start(buildDestinations(), Gtk::PACK_SHRINK);
  layout_.pack_start(buildTargets(), Gtk::PACK_SHRINK);
  notice_.set_max_width_chars(70);
  layout_.pack_start(notice_, Gtk::PACK_SHRINK);
  layout_.pack_start(buildNothingLeft(), Gtk::PACK_SHRINK);
  layout_.pack_start(buildButtons(), Gtk::PACK_SHRINK);
  set_default(confirm_);

  // Escape or the close box: the capture stays staged.
  binding_.handle(signal_response(), [this](int) { center_.dismissPresented(); });

  // Shown first: render() then hides what this state does not show.
  show_all();
  binding_.follow(model_.contentChanges(), [this](const auto&) { render(); });
}

Gtk::Widget& CaptureConfirmSheet::buildHeader() {
  headline_.set_text(std::string(CaptureConfirmSheetModel::kHeadline));
  addStyle(headline_, "bv-capture-headline");
  headline_.set_xalign(0);
  badge_.set_text(model_.adapterBadge());
  addStyle(badge_, "bv-capture-badge");
  header_.pack_start(headline_, Gtk::PACK_EXPAND_WIDGET);
  header_.pack_end(badge_, Gtk::PACK_SHRINK);
  return header_;
}

Gtk::Widget& CaptureConfirmSheet::buildPage() {
  // The page's own texts: plain text only.
  pageTitle_.set_use_markup(false);
  pageTitle_.set_text(model_.pageTitle());
  pageTitle_.set_xalign(0);
  pageTitle_.set_ellipsize(Pango::ELLIPSIZE_END);
  pageTitle_.set_max_width_chars(60);
  showWholeTextWhenCut(pageTitle_);
  pageLocation_.set_use_markup(false);
  pageLocation_.set_text(model_.pageLocation());
  pageLocation_.set_xalign(0);
  pageLocation_.set_ellipsize(Pango::ELLIPSIZE_MIDDLE);
  pageLocation_.set_max_width_chars(70);
  showWholeTextWhenCut(pageLocation_);
  addStyle(pageLocation_, "bv-caption");
  addStyle(pageLocation_, "bv-secondary");
  page_.pack_start(pageTitle_, Gtk::PACK_SHRINK);
  page_.pack_start(pageLocation_, Gtk::PACK_SHRINK);
  return page_;
}

Gtk::Widget& CaptureConfirmSheet::buildMetrics() {
  metrics_.set_column_spacing(12);
  metrics_.set_row_spacing(4);
  // Column 0 has an empty heading; it holds the include boxes.
  const char* headings[] = {"", "Metric", "Value", "Unit", "Observed"};
  for (int column = 0; column < 5; ++column) {
    metrics_.attach(*makeLabel(headings[column], {"bv-secondary"}, kCell), column, 0);
  }
  int row = 1;
  for (const auto& metric : model_.rows()) {
    auto* check = Gtk::make_managed<Gtk::CheckButton>();
    check->set_active(metric.included);
    check->set_size_request(24, -1);
    // The lambda captures the metric key and the box; the box is managed, so the grid owns it once
    // attached.
    binding_.handle(check->signal_toggled(),
                    [this, key = metric.key, check] { model_.setIncluded(key, check->get_active()); });
    // Keyed by metric key so render() can set each box from the model; a repeated key keeps only
    // the last box.
    checks_[metric.key] = check;
    metrics_.attach(*check, 0, row);
    auto* label = makeLabel(metric.label, {}, kCell);
    label->set_hexpand(true);
    metrics_.attach(*label, 1, row);
    metrics_.attach(*makeLabel(metric.value, {"bv-capture-mono"}, kCell), 2, row);
    metrics_.attach(*makeLabel(metric.unit, {}, kCell), 3, row);
    metrics_.attach(*makeLabel(observedTime(metric.observed), {"bv-caption"}, kCell), 4, row);
    ++row;
  }
  metricsScroll_.add(metrics_);
  // The columns shrink by cutting their texts; the sheet keeps its width.
  metricsScroll_.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
  // The table shows between 130 and 240 pixels of rows and scrolls past that; natural height
  // propagation lets a short table take less than the maximum.
  metricsScroll_.set_min_content_height(130);
  metricsScroll_.set_max_content_height(240);
  metricsScroll_.set_propagate_natural_height(true);
  return metricsScroll_;
}

Gtk::Widget& CaptureConfirmSheet::buildDestinations() {
  destinations_.pack_start(*makeLabel(std::string(CaptureConfirmSheetModel::kWhereItGoes), {}, kCell),
                           Gtk::PACK_SHRINK);
  for (const auto& line : model_.destinationLines()) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    row->pack_start(*Gtk::make_managed<Gtk::Image>("object-select-symbolic", Gtk::ICON_SIZE_MENU), Gtk::PACK_SHRINK);
    row->pack_start(*makeLabel(line, {}, kCell), Gtk::PACK_EXPAND_WIDGET);
    destinations_.pack_start(*row, Gtk::PACK_SHRINK);
  }
  return destinations_;
}

Gtk::Widget& CaptureConfirmSheet::buildTargets() {
  targetTitle_.set_text(std::string(CaptureConfirmSheetModel::kTargetTitle));
  noTargets_.set_text(std::string(CaptureConfirmSheetModel::kNoTargets));
  noTargets_.set_line_wrap(true);
  noTargets_.set_max_width_chars(50);
  noTargets_.set_xalign(0);
  addStyle(noTargets_, "bv-secondary");
  targetRow_.pack_start(targetTitle_, Gtk::PACK_SHRINK);
  targetRow_.pack_start(targetPicker_, Gtk::PACK_EXPAND_WIDGET);
  targetRow_.pack_start(noTargets_, Gtk::PACK_EXPAND_WIDGET);
  targetRow_.pack_end(refresh_, Gtk::PACK_SHRINK);
  // Long workspace or run names are cut, not allowed to widen the sheet.
  for (auto* cell : targetPicker_.get_cells()) {
    // Each text cell is cut at the end after about 30 characters.
    if (auto* text = dynamic_cast<Gtk::CellRendererText*>(cell)) {
      text->property_ellipsize() = Pango::ELLIPSIZE_END;
      text->property_width_chars() = 30;
    }
  }
  binding_.handle(targetPicker_.signal_changed(), [this] {
    const int row = targetPicker_.get_active_row_number();
    // The row number indexes shownTargetIds_, which renderTargets keeps in step with the picker's
    // entries; -1 (no choice) or a row out of range is ignored.
    if (row >= 0 && row < static_cast<int>(shownTargetIds_.size())) model_.chooseTarget(shownTargetIds_[row]);
  });
  binding_.handle(refresh_.signal_clicked(), [this] { model_.refresh(); });
  return targetRow_;
}

Gtk::Widget& CaptureConfirmSheet::buildNothingLeft() {
  nothingLeft_.set_text(std::string(CaptureConfirmSheetModel::kNothingLeft));
  nothingLeft_.set_xalign(0);
  nothingLeft_.set_line_wrap(true);
  nothingLeft_.set_max_width_chars(70);
  addStyle(nothingLeft_, "bv-caption");
  addStyle(nothingLeft_, "bv-secondary");
  return nothingLeft_;
}

Gtk::Widget& CaptureConfirmSheet::buildButtons() {
  buttons_.pack_start(discard_, Gtk::PACK_SHRINK);
  buttons_.pack_end(confirm_, Gtk::PACK_SHRINK);
  binding_.handle(discard_.signal_clicked(), [this] { model_.discard(); });
  binding_.handle(confirm_.signal_clicked(), [this] { model_.confirm(); });
  // Set here, before the constructor calls set_default(confirm_), so Enter can trigger confirm.
  confirm_.set_can_default(true);
  addStyle(confirm_, "suggested-action");
  return buttons_;
}

void CaptureConfirmSheet::renderTargets() {
  std::vector<std::string> ids;
  const auto entries = model_.targetEntries();
  for (const auto& entry : entries) ids.push_back(entry.id);
  // The picker's entries are replaced only when the id list differs from the one shown.
  if (ids != shownTargetIds_) {
    targetPicker_.remove_all();
    for (const auto& entry : entries) targetPicker_.append(entry.title);
    shownTargetIds_ = ids;
  }
  int active = -1;
  // No matching id leaves -1, which clears the picker's choice.
  for (std::size_t i = 0; i < shownTargetIds_.size(); ++i) {
    if (model_.target() == shownTargetIds_[i]) active = static_cast<int>(i);
  }
  targetPicker_.set_active(active);
  // The picker cuts long workspace and run names: the chosen one in whole.
  targetPicker_.set_tooltip_text(active >= 0 ? entries[static_cast<std::size_t>(active)].title : "");
  // Without a picker, the no-targets text takes its place.
  const bool picker = model_.showsTargetPicker();
  targetTitle_.set_visible(picker);
  targetPicker_.set_visible(picker);
  noTargets_.set_visible(!picker);
}

void CaptureConfirmSheet::render() {
  assertOnMainThread();
  binding_.render([this] {
    for (const auto& row : model_.rows()) {
      // Rows with no box in checks_ are skipped.
      if (auto it = checks_.find(row.key); it != checks_.end()) it->second->set_active(row.included);
    }
    renderTargets();
    notice_.setNotice(model_.notice());
    // The label and whether confirm works are read from the model on every render.
    confirm_.set_label(model_.confirmTitle());
    confirm_.set_sensitive(model_.confirmEnabled());
  });
}

}  // namespace bv
