/*
 * Builds the user-facing progress labels, the stopped text and the per-step commit key for chat
 * turns.
 */
#include "runner/chat_turn_texts.h"

#include "core/text/number_text.h"

namespace bv::chat_turn {

std::string stepLabel(std::int64_t stepIndex) {
  if (stepIndex == 0) return "Thinking…";
  // The label counts from 1, so index 2 shows "Synthesizing step 3…".
  return "Synthesizing step " + text::decimal(stepIndex + 1) + "…";
}

std::string toolsLabel(const std::vector<InferToolCall>& calls) {
  if (calls.size() == 1) {
    std::string name = calls.front().tool.rawValue;
    // A single tool's name is shown with underscores as spaces: "read_file" becomes "Running read
    // file…".
    for (char& c : name) {
      if (c == '_') c = ' ';
    }
    return "Running " + name + "…";
  }
  return "Running " + text::decimal(static_cast<std::int64_t>(calls.size())) + " workspace tools…";
}

std::string rejectedToolText(std::string_view name) {
  return "Stopped: the server asked for tool \"" + std::string(name) + "\", which this computer does not implement.";
}

std::string stepCommitKey(std::string_view turnId, std::int64_t stepIndex) {
  // For example turn "r1" at index 2 gives "r1:step:2".
  return std::string(turnId) + ":step:" + text::decimal(stepIndex);
}

}  // namespace bv::chat_turn
