#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/records/inference_records.h"

namespace bv::chat_turn {

// Six model steps at most: indices 0 to 5.
inline constexpr std::int64_t kHighestStepIndex = 5;
inline constexpr std::int64_t kExecutorVersion = 2;
inline constexpr std::int64_t kStepVersion = 1;

inline constexpr std::string_view kStreamingLabel = "Streaming reply…";
inline constexpr std::string_view kStepLimitText = "Reached the 6-step limit for one turn; stopping here.";
inline constexpr std::string_view kNoLocalAccessText = "Local folder access is not enabled on this Mac.";
inline constexpr std::string_view kDraftAnswerText = "infer returned a draft for task chat.turn";

// "Thinking…" at index 0, else "Synthesizing step <index + 1>…".
std::string stepLabel(std::int64_t stepIndex);
// "Running <name with spaces>…" for one call, "Running <n> workspace tools…" for more.
std::string toolsLabel(const std::vector<InferToolCall>& calls);
// The text committed when the model asks for a tool whose name is refused.
std::string rejectedToolText(std::string_view name);

// The idempotency key of one model step's commit.
std::string stepCommitKey(std::string_view turnId, std::int64_t stepIndex);

}  // namespace bv::chat_turn
