/*
 * Builds what the confirmation sheet shows for one staged capture and forwards the sheet's actions
 * to the capture center. The constructor ticks every metric, picks the first listed target and
 * publishes a first Content. It then subscribes to the center's targets, submitting flag and
 * confirmation notice, so each change rebuilds Content through notify. Only the ticked keys and
 * the chosen target live here; loading, discarding and submitting stay with the center.
 */
#include "bridge/center/capture_confirm_sheet_model.h"

#include <utility>

#include "core/concurrency/main_thread.h"
#include "core/text/number_text.h"

namespace bv {

// Linear scan of a four-entry table; a raw value not in it is shown as it came, so "other" yields
// "other".
std::string destinationCopy(std::string_view rawValue) {
  static constexpr std::pair<std::string_view, std::string_view> kCopy[] = {
      {"local_processing", "Processed on this computer"},
      {"workspace", "Saved to your Brivanta workspace"},
      {"model_provider", "Sent to the approved model provider"},
      {"cloud_runner", "Available to a cloud runner"},
  };
  for (const auto& [raw, shown] : kCopy) {
    if (raw == rawValue) return std::string(shown);
  }
  return std::string(rawValue);
}

CaptureConfirmSheetModel::CaptureConfirmSheetModel(MainQueue& queue, CaptureCenter& center, StagedCapture capture,
                                                   metric_number::DecimalMark mark)
    : center_(center), capture_(std::move(capture)), mark_(mark), contentChanges_(queue, {}) {
  for (const auto& metric : capture_.message.fields) includedKeys_.insert(metric.key);
  // An empty target list leaves no choice here; targetsChanged picks the first target once one
  // arrives.
  if (const auto targets = center_.targets().get(); !targets.empty()) target_ = targets.front().inputRequestId;
  // Published before the subscriptions are made, so observers see the ticked keys and initial
  // target from the start.
  contentChanges_.set(content());
  subscriptions_.push_back(
      center_.targets().subscribe([this](const std::vector<InputRequestItem>& targets) { targetsChanged(targets); }));
  subscriptions_.push_back(center_.submitting().subscribe([this](bool) { notify(); }));
  subscriptions_.push_back(center_.confirmationNotice().subscribe([this](const auto&) { notify(); }));
}

CaptureConfirmSheetModel::Content CaptureConfirmSheetModel::content() const {
  return {.rows = rows(),
          .targets = targetEntries(),
          .target = target_,
          .notice = notice(),
          .confirmTitle = confirmTitle(),
          .confirmEnabled = confirmEnabled()};
}

// Rebuilds the whole Content from the model and the center's current state rather than patching
// one field.
void CaptureConfirmSheetModel::notify() { contentChanges_.set(content()); }

// Only fills an empty choice; a later list never replaces a target the user or the constructor
// already set.
void CaptureConfirmSheetModel::targetsChanged(const std::vector<InputRequestItem>& targets) {
  // A target already chosen stays chosen, even when no longer listed.
  if (!target_ && !targets.empty()) target_ = targets.front().inputRequestId;
  notify();
}

std::string CaptureConfirmSheetModel::adapterBadge() const {
  return capture_.message.adapter.id + " v" + text::decimal(capture_.message.adapter.version);
}

std::string CaptureConfirmSheetModel::pageLocation() const {
  return capture_.message.page.origin + capture_.message.page.path;
}

std::vector<CaptureConfirmSheetModel::Row> CaptureConfirmSheetModel::rows() const {
  std::vector<Row> rows;
  for (const auto& metric : capture_.message.fields) {
    // Ticking is per key, so two metrics sharing a key are ticked or unticked together.
    rows.push_back({metric.key, metric.label, metric_number::numberText(metric.value, mark_), metric.unit,
                    metric.observedAt, includedKeys_.contains(metric.key)});
  }
  return rows;
}

std::vector<std::string> CaptureConfirmSheetModel::destinationLines() const {
  std::vector<std::string> lines;
  for (const auto& destination : capture_.message.destinations) lines.push_back(destinationCopy(destination));
  return lines;
}

std::vector<CaptureConfirmSheetModel::TargetEntry> CaptureConfirmSheetModel::targetEntries() const {
  std::vector<TargetEntry> entries;
  for (const auto& target : center_.targets().get()) {
    // Title is workspace name, " · ", run title.
    entries.push_back({target.inputRequestId, target.workspaceName + " · " + target.runTitle});
  }
  return entries;
}

std::string CaptureConfirmSheetModel::confirmTitle() const {
  return center_.submitting().get() ? "Saving…" : "Confirm and save";
}

bool CaptureConfirmSheetModel::confirmEnabled() const {
  // All three must hold: at least one target listed, no submission under way, and at least one key
  // ticked. confirm relies on the first condition before it reads the list's front.
  return !center_.targets().get().empty() && !center_.submitting().get() && !includedKeys_.empty();
}

void CaptureConfirmSheetModel::setIncluded(const std::string& key, bool included) {
  assertOnMainThread();
  if (included) {
    includedKeys_.insert(key);
  } else {
    // Erasing a key that is not ticked leaves the set unchanged; notify runs either way.
    includedKeys_.erase(key);
  }
  notify();
}

void CaptureConfirmSheetModel::chooseTarget(const std::string& inputRequestId) {
  assertOnMainThread();
  target_ = inputRequestId;
  notify();
}

// The new list reaches the sheet through the targets subscription, not through a return value.
void CaptureConfirmSheetModel::refresh() { center_.loadTargets(); }

void CaptureConfirmSheetModel::discard() { center_.discard(capture_); }

void CaptureConfirmSheetModel::confirm() {
  assertOnMainThread();
  if (!confirmEnabled()) return;
  // A copy, so the search below works on one snapshot of the list.
  const auto targets = center_.targets().get();
  // The enabled check above guarantees the list is not empty, so front() is valid when no target
  // was chosen.
  const std::string wanted = target_.value_or(targets.front().inputRequestId);
  for (const auto& target : targets) {
    if (target.inputRequestId == wanted) {
      // Always passes the ticked set, never an absent one, so a confirmation from the sheet never
      // means "all metrics". A chosen target no longer listed matches nothing and nothing is sent.
      center_.confirm(capture_, target, includedKeys_);
      return;
    }
  }
}

}  // namespace bv
