/*
 * Holds the user's working copy of one local evidence item's rows while they are checked before
 * saving, and writes the review window's texts. EvidenceEditorModel copies the item's fields when
 * it is built; the edit, pick and confirm methods change only that copy, and the query methods
 * tell the window what each row still asks. A row asks in stages: a value with two readings is
 * settled by pickReading, an empty value under a scale by confirmScale, and an empty value with
 * several column numbers by pickChoice or pickColumnEverywhere. The target review starts as the
 * one earlier rows went to, or else the first listed, and confirmTarget checks it against the
 * current list. Every method that takes an index ignores one past the last row.
 */
#include "evidence/evidence_review_model.h"

#include <map>

#include <algorithm>

#include "core/text/graphemes.h"
#include "core/text/trim.h"
#include "core/time/iso8601.h"
#include "core/time/local_date_text.h"
#include "evidence/evidence_metrics.h"

namespace bv {

std::string reviewHeadline(LocalEvidenceSourceKind kind) {
  // Each kind as it reads inside the sentence: words in lower case, an
  // acronym in capitals.
  static constexpr std::pair<LocalEvidenceSourceKind, std::string_view> kPhrases[] = {
      {LocalEvidenceSourceKind::screen, "screen region"},
      {LocalEvidenceSourceKind::csv, "spreadsheet"},
      {LocalEvidenceSourceKind::image, "image"},
      {LocalEvidenceSourceKind::text, "text file"},
      {LocalEvidenceSourceKind::pdf, "PDF"},
  };
  std::string_view phrase;
  // Scans the whole table; if several entries matched, the last one would win.
  for (const auto& [k, p] : kPhrases) {
    if (k == kind) phrase = p;
  }
  return "Use this " + std::string(phrase) + " for your weekly review?";
}

const char* noTargetsText(WaitingRunsState state) {
  switch (state) {
    case WaitingRunsState::loading: return review_texts::kLoadingRuns;
    case WaitingRunsState::failed: return review_texts::kRunsFailed;
    case WaitingRunsState::unavailable: return review_texts::kRunsUnavailable;
    case WaitingRunsState::loaded: return review_texts::kNoWeeklyReview;
  }
  // Reached only for a value outside the enum's named values.
  return review_texts::kNoWeeklyReview;
}

std::string targetRowText(const InputRequestItem& target) {
  return target.workspaceName + " \xC2\xB7 " + target.runTitle;
}

std::string localTimeText(const std::string& iso8601) {
  // Text that does not parse as a timestamp is returned unchanged.
  const auto date = ISO8601Timestamp::date(iso8601);
  return date ? localDateTimeText(*date) : iso8601;
}

EvidenceEditorModel::EvidenceEditorModel(const LocalEvidenceItem& item, const std::vector<InputRequestItem>& targets,
                                         metric_number::DecimalMark mark)
    : itemId_(item.id), mark_(mark), rows_(item.fields), sourceName_(item.sourceName) {
  // The last entry in `sent` is the save that the rest of the file continues.
  if (!item.sent.empty()) continues_ = item.sent.back();
  // The rest of a file goes where its other rows went, or the user says
  // where: never silently to another review.
  if (continues_) {
    target_ = continues_->inputRequestId;
  } else if (!targets.empty()) {
    target_ = targets.front().inputRequestId;
  }
}

// `member` points at the string field being edited, so one method serves label, value and unit
// edits alike.
void EvidenceEditorModel::edit(std::size_t index, std::string EvidenceField::*member, std::string text) {
  if (index >= rows_.size()) return;
  auto& row = rows_[index];
  row.*member = std::move(text);
  if (member == &EvidenceField::valueText) {
    // Any earlier pair of readings goes away at once; only the new text can raise a new one.
    row.otherReading.reset();
    // Asked once, as a file's cell: "1.000" is 1000 to a German reader and
    // 1 to an English one.
    if (const auto typed = metric_number::readValue(row.valueText, mark_); typed && typed->reading.other) {
      row.otherReading = metric_number::numberText(*typed->reading.other, mark_);
    }
  }
  // A count has no fraction: where only one reading is whole, it is the
  // value, shown as it is sent.
  if (member == &EvidenceField::unit && row.otherReading && evidenceUnit(row.unit) == MetricUnit::count) {
    const auto shown = metric_number::readGrouped(row.valueText, mark_);
    const auto other = metric_number::readGrouped(*row.otherReading, mark_);
    // If either reading no longer parses, the row keeps asking.
    if (!shown || !other) return;
    // With readings 1.5 and 1500, only 1500 is whole, so it becomes the value. With 1 and 1000,
    // both are whole, `other` stays set and the question remains.
    const auto settled = metric_number::asCount({shown->value, other->value});
    if (settled.other) return;
    row.valueText = metric_number::numberText(settled.value, mark_);
    row.otherReading.reset();
  }
}

std::optional<std::string> EvidenceEditorModel::rowProblem(std::size_t index) const {
  if (index >= rows_.size()) return std::nullopt;
  return rowProblemText(rows_[index], mark_);
}

std::optional<std::string> EvidenceEditorModel::rowSource(std::size_t index) const {
  // The file's words are shown only while the row has a problem, as an aid to fixing it.
  if (index >= rows_.size() || !rows_[index].sourceText || !rowProblem(index)) return std::nullopt;
  return "In the file: \xE2\x80\x9C" + *rows_[index].sourceText + "\xE2\x80\x9D";
}

int EvidenceEditorModel::valueFieldChars() const {
  // numberText's forms of 17 digits below the value limit and down to
  // 0.00001 take at most 25 characters ("-0.000012345678901234567"); a
  // smaller value's longer form scrolls in its field.
  constexpr std::size_t kNarrowest = 8;
  constexpr std::size_t kWidest = 25;
  std::size_t widest = kNarrowest;
  for (const auto& row : rows_) {
    // Counts graphemes so the width follows the characters the user sees, not the bytes; the
    // result is at least 8 and at most 25.
    widest = std::max({widest, text::graphemeCount(row.valueText), text::graphemeCount(row.otherReading.value_or(""))});
  }
  return static_cast<int>(std::min(widest, kWidest));
}

std::optional<std::pair<std::string, std::string>> EvidenceEditorModel::readings(std::size_t index) const {
  if (index >= rows_.size() || !rows_[index].otherReading) return std::nullopt;
  const auto& row = rows_[index];
  // A typed value's own reading, written as the other is ("1.000 \xE2\x82\xAC": 1000).
  const auto own = metric_number::readValue(row.valueText, mark_);
  // The user's reading is rewritten by numberText so both choices appear in the same form; a value
  // that does not parse is shown raw.
  return std::pair(own ? metric_number::numberText(own->reading.value, mark_) : row.valueText, *row.otherReading);
}

void EvidenceEditorModel::pickReading(std::size_t index, bool second) {
  const auto both = readings(index);
  if (!both) return;
  const auto chosen = metric_number::readGrouped(second ? both->second : both->first, mark_);
  if (!chosen) return;
  auto& row = rows_[index];
  // withDigits swaps in the chosen number and keeps the words typed around it, so "1.000 €" keeps
  // its "€".
  row.valueText = metric_number::withDigits(row.valueText, chosen->value, mark_);
  row.otherReading.reset();
}

std::optional<std::string> EvidenceEditorModel::scaleLine(std::size_t index) const {
  // Which number was meant is asked first.
  if (index >= rows_.size() || rows_[index].otherReading || !rows_[index].scale) return std::nullopt;
  const auto file = metric_number::readGrouped(rows_[index].scale->fileValueText, mark_);
  if (!file) return std::nullopt;
  return metric_number::readableNumberText(file->value, mark_) + " in the file, under \xE2\x80\x9C" +
         rows_[index].scale->words + "\xE2\x80\x9D";
}

std::optional<std::string> EvidenceEditorModel::scaleChoice(std::size_t index) const {
  // Offered only while the value is blank or whitespace; a typed value is sent as typed.
  if (index >= rows_.size() || !text::trimWhitespace(rows_[index].valueText).empty()) return std::nullopt;
  const auto reading = scaledReading(rows_[index], mark_);
  if (!reading) return std::nullopt;
  return metric_number::readableNumberText(reading->scaled, mark_);
}

void EvidenceEditorModel::confirmScale(std::size_t index) {
  // Goes through scaleChoice, so it acts under the same conditions and takes the same number.
  const auto scaled = scaleChoice(index);
  if (!scaled) return;
  auto& row = rows_[index];
  row.valueText = *scaled;
  row.otherReading.reset();
}

std::vector<ValueChoice> EvidenceEditorModel::choices(std::size_t index) const {
  // A row asks only while its value is empty; once a choice fills it, fileColumns and
  // pickColumnEverywhere skip it.
  if (index >= rows_.size() || !text::trimWhitespace(rows_[index].valueText).empty()) return {};
  return rows_[index].choices;
}

void EvidenceEditorModel::pickChoice(std::size_t index, std::size_t choice) {
  const auto offered = choices(index);
  if (choice >= offered.size()) return;
  auto& row = rows_[index];
  row.valueText = offered[choice].valueText;
  // The choice's unit fills the row's unit only when that unit is blank; a unit the user typed is
  // kept.
  if (text::trimWhitespace(row.unit).empty()) row.unit = offered[choice].unit;
  row.otherReading.reset();
}

std::vector<std::string> EvidenceEditorModel::fileColumns() const {
  std::vector<std::string> out;
  std::map<std::string, int> asking;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    for (const auto& choice : choices(i)) {
      // Counted per choice; a column is added once, when its count reaches 2, so columns come out
      // in the order of their second asker and a column only one row asks about is not offered.
      if (!choice.column.empty() && ++asking[choice.column] == 2) out.push_back(choice.column);
    }
  }
  return out;
}

void EvidenceEditorModel::pickColumnEverywhere(const std::string& column) {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    // choices is computed afresh for each row; a row whose value is already set gives an empty
    // list, and the first choice in `column` is taken.
    const auto offered = choices(i);
    const auto at = std::find_if(offered.begin(), offered.end(),
                                 [&](const ValueChoice& choice) { return choice.column == column; });
    if (at != offered.end()) pickChoice(i, static_cast<std::size_t>(at - offered.begin()));
  }
}

std::string useColumnText(const std::string& column) {
  return "Use column \xE2\x80\x9C" + column + "\xE2\x80\x9D for every row";
}

void EvidenceEditorModel::targetsChanged(const std::vector<InputRequestItem>& targets) {
  // Only fills in a missing choice. A chosen target that drops out of the list stays chosen, and
  // confirmTarget then returns none instead of moving to another review.
  if (!target_ && !targets.empty()) target_ = targets.front().inputRequestId;
}

std::optional<std::string> EvidenceEditorModel::targetQuestion(const std::vector<InputRequestItem>& targets) const {
  // Asked only while the choice is still the review the earlier rows went to; once the user
  // chooses another, the question ends.
  if (!continues_ || targets.empty() || target_ != continues_->inputRequestId) return std::nullopt;
  const bool listed = std::any_of(targets.begin(), targets.end(), [&](const InputRequestItem& target) {
    return target.inputRequestId == continues_->inputRequestId;
  });
  if (listed) return std::nullopt;
  return continuedReviewGoneText(sourceName_, continues_->runTitle);
}

std::string continuedReviewGoneText(const std::string& sourceName, const std::string& runTitle) {
  return "The other rows of \xE2\x80\x9C" + sourceName + "\xE2\x80\x9D were saved to " + runTitle +
         ", which no longer waits for evidence. Choose the weekly review for these rows.";
}

std::optional<InputRequestItem> EvidenceEditorModel::confirmTarget(const std::vector<InputRequestItem>& targets) const {
  if (targets.empty()) return std::nullopt;
  // target_ is empty only if no target was listed when the editor was built or since, so the
  // fallback is the first one listed.
  const std::string chosen = target_.value_or(targets.front().inputRequestId);
  for (const auto& target : targets) {
    if (target.inputRequestId == chosen) return target;
  }
  // The chosen review is gone: nothing is returned, so nothing is sent to a review the user did
  // not pick.
  return std::nullopt;
}

}  // namespace bv
