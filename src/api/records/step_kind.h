#pragma once

#include <string_view>
#include <utility>

#include "core/json/node.h"
#include "core/json/value.h"

namespace bv {

// The kinds of work steps; keys the runner's executors and selects a result's payload.
enum class StepKind { weeklyReviewMetrics, weeklyReviewFeedback, weeklyReviewDraft, chatTurn };

inline constexpr std::pair<std::string_view, StepKind> kStepKindRawValues[] = {
    {"weekly_review.metrics", StepKind::weeklyReviewMetrics},
    {"weekly_review.feedback", StepKind::weeklyReviewFeedback},
    {"weekly_review.draft", StepKind::weeklyReviewDraft},
    {"chat.turn", StepKind::chatTurn},
};
inline json::Value encode(StepKind v) { return json::enumText(v, kStepKindRawValues); }
inline StepKind decodeStepKind(const json::Node& n) { return json::decodeEnum(n, kStepKindRawValues); }

}  // namespace bv
