#include "evidence/evidence_review_model.h"

#include "core/text/case.h"
#include "evidence/evidence_metrics.h"

namespace bv {

std::string reviewHeadline(LocalEvidenceSourceKind kind) {
  static constexpr std::pair<LocalEvidenceSourceKind, std::string_view> kPhrases[] = {
      {LocalEvidenceSourceKind::screen, "Screen region"},
      {LocalEvidenceSourceKind::csv, "Spreadsheet"},
      {LocalEvidenceSourceKind::image, "Image"},
      {LocalEvidenceSourceKind::text, "Text file"},
      {LocalEvidenceSourceKind::pdf, "PDF"},
  };
  std::string_view phrase;
  for (const auto& [k, p] : kPhrases) {
    if (k == kind) phrase = p;
  }
  return "Use this " + text::lowercased(phrase) + " for your weekly review?";
}

std::string targetRowText(const InputRequestItem& target) {
  return target.workspaceName + " \xC2\xB7 " + target.runTitle;
}

EvidenceEditorModel::EvidenceEditorModel(const LocalEvidenceItem& item, const std::vector<InputRequestItem>& targets)
    : itemId_(item.id), rows_(item.fields) {
  if (!targets.empty()) target_ = targets.front().inputRequestId;
}

std::optional<std::string> EvidenceEditorModel::rowProblem(std::size_t index) const {
  if (index >= rows_.size()) return std::nullopt;
  return rowProblemText(rows_[index]);
}

void EvidenceEditorModel::targetsChanged(const std::vector<InputRequestItem>& targets) {
  if (!target_ && !targets.empty()) target_ = targets.front().inputRequestId;
}

std::optional<InputRequestItem> EvidenceEditorModel::confirmTarget(const std::vector<InputRequestItem>& targets) const {
  if (targets.empty()) return std::nullopt;
  const std::string chosen = target_.value_or(targets.front().inputRequestId);
  for (const auto& target : targets) {
    if (target.inputRequestId == chosen) return target;
  }
  return std::nullopt;
}

}  // namespace bv
