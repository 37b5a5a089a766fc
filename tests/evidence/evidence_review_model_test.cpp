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

}  // namespace
}  // namespace bv
