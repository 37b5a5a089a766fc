#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/records/input_request_records.h"
#include "evidence/local_evidence_item.h"
#include "numbers/metric_number.h"

namespace bv {

// Where the list of weekly reviews waiting for evidence stands.
enum class WaitingRunsState { loading, loaded, failed, unavailable };

namespace review_texts {
inline constexpr const char* kWindowTitle = "Review local evidence";
inline constexpr const char* kNothingWaiting = "Nothing waiting for review.";
inline constexpr const char* kWhereItGoes = "Where it goes";
inline constexpr const char* kPickerTitle = "Workspace and run";
inline constexpr const char* kNoWeeklyReview =
    "No weekly review is waiting for dashboard evidence. Start one from Agent \xE2\x86\x92 Runs, then capture again.";
inline constexpr const char* kNothingLeft =
    "Nothing has left this computer yet. Values are checked here before they\xE2\x80\x99re saved.";
inline constexpr const char* kLoadingRuns = "Loading the weekly reviews waiting for evidence\xE2\x80\xA6";
inline constexpr const char* kRunsFailed =
    "The weekly reviews waiting for evidence couldn\xE2\x80\x99t be loaded. Check your connection; they are asked "
    "for again shortly, and when this window comes forward.";
inline constexpr const char* kRunsUnavailable =
    "This computer isn\xE2\x80\x99t paired with a workspace yet. Pair it in Brivanta, then confirm.";
inline constexpr const char* kDiscard = "Discard";
inline constexpr const char* kConfirm = "Confirm and save";
inline constexpr const char* kSaving = "Saving\xE2\x80\xA6";
inline constexpr const char* kColumns[] = {"Metric", "Value", "Unit", "Observed"};
}  // namespace review_texts

// "Use this PDF for your weekly review?"
std::string reviewHeadline(LocalEvidenceSourceKind kind);

// A time kept as ISO 8601 (a row's "Observed", when the item was handed
// in) as the user's locale writes dates, in the user's zone; text that is
// no such time as it stands.
std::string localTimeText(const std::string& iso8601);

// Where reviewed evidence goes, in the order shown.
inline constexpr std::pair<std::string_view, std::string_view> kDestinationCopy[] = {
    {"local_processing", "Processed on this computer"},
    {"workspace", "Saved to your Brivanta workspace"},
};

// The line where the weekly reviews are listed while none is: loading,
// failed, not to be had, or none waiting.
const char* noTargetsText(WaitingRunsState state);

// "Use column \xE2\x80\x9CKW 51\xE2\x80\x9D for every row": one answer for the whole file.
std::string useColumnText(const std::string& column);

// "Acme · Week 9 review".
std::string targetRowText(const InputRequestItem& target);

// Asked when the rest of a file partly saved to `runTitle` finds that
// weekly review no longer waiting: "The other rows of “x.csv” were saved to
// Week 9 review, which no longer waits for evidence. Choose the weekly
// review for these rows."
std::string continuedReviewGoneText(const std::string& sourceName, const std::string& runTitle);

// The editor of one presented item: the user's working copy of the rows and
// the chosen weekly review. A new item gets a new editor.
class EvidenceEditorModel {
 public:
  // When the editor is first shown: the item's rows, and the first target;
  // for the rest of a file partly saved, the weekly review it was saved to,
  // whichever is listed first (after a restart too). Typed values are read
  // in the user's convention `mark`.
  EvidenceEditorModel(const LocalEvidenceItem& item, const std::vector<InputRequestItem>& targets,
                      metric_number::DecimalMark mark);

  const std::string& itemId() const { return itemId_; }
  const std::vector<EvidenceField>& rows() const { return rows_; }
  // The user typed `text` into a field of row `index`; a value typed anew
  // is the user's, so its other reading goes, as it does when the unit
  // becomes "count" and only one reading is whole (that one is the value).
  // A typed value that the user's convention and the other read
  // differently ("1.000", "1,000") has both readings, for the user to pick
  // once, as a file's cell does.
  void edit(std::size_t index, std::string EvidenceField::*member, std::string text);
  // What keeps row `index` from being sent as it stands ("unit needed",
  // "check this number"), shown beside it before Confirm; none when it will
  // be sent or is empty.
  std::optional<std::string> rowProblem(std::size_t index) const;
  // What the file said on row `index` while the row cannot be sent as it
  // stands: "In the file: “Nord 4,7”"; none otherwise.
  std::optional<std::string> rowSource(std::size_t index) const;
  // How many characters the value fields are wide: the longest value or
  // reading of the rows, at least 8, so that none is shown cut; a longer
  // one typed scrolls in its field.
  int valueFieldChars() const;
  // The two readings of a value that reads two ways, the first being the
  // user's convention's: the user picks one. None once picked or retyped.
  std::optional<std::pair<std::string, std::string>> readings(std::size_t index) const;
  // Takes the first or the second reading as the row's value, in the words
  // it was typed with ("1.000 \xE2\x82\xAC" becomes "1000 \xE2\x82\xAC"); it asks no more.
  void pickReading(std::size_t index, bool second);
  // On a row under its section's scale, what the file had, in the user's
  // convention and grouped for reading: "4,7 in the file, under
  // \xE2\x80\x9CMio. \xE2\x82\xAC\xE2\x80\x9D". None for other rows and while the value's
  // two readings ask.
  std::optional<std::string> scaleLine(std::size_t index) const;
  // While such a row has no value: the file's number under the scale,
  // grouped ("4 700 000"), for the user to confirm. None otherwise.
  std::optional<std::string> scaleChoice(std::size_t index) const;
  // The user confirmed the file's number under the scale: the field then
  // holds what is sent ("4 700 000"). A value typed on the row is sent as
  // typed: what the field shows is what is sent.
  void confirmScale(std::size_t index);
  // While row `index` asks which of its numbers is the value: each, as it
  // would be sent, with the column it stands in. Empty otherwise.
  std::vector<ValueChoice> choices(std::size_t index) const;
  // Takes choice `choice` of row `index` as its value (and its unit, where
  // the row names none).
  void pickChoice(std::size_t index, std::size_t choice);
  // The columns two rows or more still ask about, for one answer for the
  // whole file: "Use column \xE2\x80\x9CKW 51\xE2\x80\x9D for every row".
  std::vector<std::string> fileColumns() const;
  // Takes the number in `column` on every row that still asks about it.
  void pickColumnEverywhere(const std::string& column);
  const std::optional<std::string>& target() const { return target_; }
  void choose(std::string inputRequestId) { target_ = std::move(inputRequestId); }

  // A new target list: the first is chosen only while nothing is.
  void targetsChanged(const std::vector<InputRequestItem>& targets);
  // While the rest of a file waits for the weekly review its other rows
  // went to and that review is no longer listed: the question, until the
  // user chooses another. None otherwise.
  std::optional<std::string> targetQuestion(const std::vector<InputRequestItem>& targets) const;
  // The weekly review "Confirm and save" sends to: the chosen one, or the
  // first; none when the chosen one is no longer listed.
  std::optional<InputRequestItem> confirmTarget(const std::vector<InputRequestItem>& targets) const;

  static bool canConfirm(const std::vector<InputRequestItem>& targets, bool submitting) {
    return !targets.empty() && !submitting;
  }
  static const char* confirmTitle(bool submitting) {
    return submitting ? review_texts::kSaving : review_texts::kConfirm;
  }

 private:
  std::string itemId_;
  metric_number::DecimalMark mark_;
  std::vector<EvidenceField> rows_;
  std::optional<std::string> target_;
  std::string sourceName_;
  // The weekly review the file's other rows were saved to, when they were.
  std::optional<LocalEvidenceItem::Sent> continues_;
};

}  // namespace bv
