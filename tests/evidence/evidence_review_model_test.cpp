#include "evidence/evidence_review_model.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

InputRequestItem target(std::string id, std::string title = "Week 9") {
  return {"run_" + id, id, std::move(title), "Acme", CapturePurpose::weeklyReviewMetrics};
}

TEST(EvidenceReviewModel, Headlines) {
  EXPECT_EQ(reviewHeadline(LocalEvidenceSourceKind::pdf), "Use this pdf for your weekly review?");
  EXPECT_EQ(reviewHeadline(LocalEvidenceSourceKind::screen), "Use this screen region for your weekly review?");
  EXPECT_EQ(reviewHeadline(LocalEvidenceSourceKind::csv), "Use this spreadsheet for your weekly review?");
  EXPECT_EQ(targetRowText(target("a", "Week 9 review")), "Acme \xC2\xB7 Week 9 review");
}

TEST(EvidenceReviewModel, TargetChoice) {
  const auto item = LocalEvidenceItem::make(LocalEvidenceSourceKind::pdf, "a.pdf", {{"A", "1", "count", "t"}});
  // Targets still loading: nothing chosen, no confirmation; the first to arrive is chosen.
  EvidenceEditorModel loading(item, {});
  EXPECT_FALSE(loading.target());
  EXPECT_FALSE(loading.confirmTarget({}));
  EXPECT_FALSE(EvidenceEditorModel::canConfirm({}, false));
  loading.targetsChanged({target("b"), target("c")});
  EXPECT_EQ(loading.target(), "b");
  EXPECT_EQ(loading.rows(), item.fields);

  // Shown while an earlier load is listed: that first one stays chosen.
  EvidenceEditorModel shown(item, {target("a")});
  shown.targetsChanged({target("b"), target("a")});
  EXPECT_EQ(shown.confirmTarget({target("b"), target("a")})->inputRequestId, "a");
  // Gone from the new list: nothing is sent until the user picks again.
  EXPECT_FALSE(shown.confirmTarget({target("b")}));
  shown.choose("b");
  EXPECT_EQ(shown.confirmTarget({target("b")})->inputRequestId, "b");

  EXPECT_FALSE(EvidenceEditorModel::canConfirm({target("a")}, true));
  EXPECT_STREQ(EvidenceEditorModel::confirmTitle(true), "Saving\xE2\x80\xA6");
}

// Before Confirm each row says what keeps it from being sent; editing it
// changes what it says.
TEST(EvidenceReviewModel, RowProblems) {
  const std::vector<std::pair<EvidenceField, std::optional<std::string>>> cases = {
      {{"Visitors", "1,200", "count", "t"}, std::nullopt},
      {{"Visitors", "1200", "", "t"}, "unit needed"},
      {{"Visitors", "1200", "people", "t"}, "unit needed"},
      {{"Rate", "45", "%", "t"}, std::nullopt},
      {{"Rate", "45%", "", "t"}, std::nullopt},
      {{"Rate", "12,34", "percent", "t"}, "not a number"},
      {{"", "5", "count", "t"}, "name needed"},
      {{"Title", "", "", "t"}, std::nullopt},
  };
  for (const auto& [row, problem] : cases) {
    const auto item = LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "a.csv", {row});
    EXPECT_EQ(EvidenceEditorModel(item, {}).rowProblem(0), problem) << row.label << " " << row.valueText;
  }
  const auto item = LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "a.csv", {{"A", "5", "", "t"}});
  EvidenceEditorModel editor(item, {});
  EXPECT_EQ(editor.rowProblem(0), "unit needed");
  editor.rows()[0].unit = "count";
  EXPECT_FALSE(editor.rowProblem(0));
}

}  // namespace
}  // namespace bv
