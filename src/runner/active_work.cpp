/*
 * Maps a step kind to the status text its step starts with, and returns empty for any value
 * outside the enum.
 */
#include "runner/active_work.h"

namespace bv {

std::string_view activeWorkLabel(StepKind kind) {
  switch (kind) {
    case StepKind::weeklyReviewMetrics: return "Saving dashboard metrics…";
    case StepKind::weeklyReviewFeedback: return "Collecting feedback…";
    case StepKind::weeklyReviewDraft: return "Drafting weekly review…";
    case StepKind::chatTurn: return "Thinking…";
  }
  return "";
}

}  // namespace bv
