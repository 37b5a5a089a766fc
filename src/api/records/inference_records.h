#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "api/records/chat_tool.h"
#include "api/records/step_result_records.h"
#include "core/json/json_value.h"
#include "core/json/node.h"
#include "core/json/value.h"

namespace bv {

// The kind of inference a step asks the server's model for.
enum class InferTask { weeklyReviewDraft, chatTurn };
inline constexpr std::pair<std::string_view, InferTask> kInferTaskRawValues[] = {
    {"weekly_review.draft", InferTask::weeklyReviewDraft},
    {"chat.turn", InferTask::chatTurn},
};

// The task of a raw value, or none for any other text.
std::optional<InferTask> inferTaskFromRawValue(std::string_view rawValue);

// One tool call the model asks for.
struct InferToolCall {
  std::string toolCallId;
  ChatTool tool;
  JSONValue::Object input;
  bool operator==(const InferToolCall&) const = default;
};

// The output of an earlier tool call, handed back to the model.
struct InferToolResult {
  std::string toolCallId;
  ChatTool tool;
  JSONValue output;
  bool operator==(const InferToolResult&) const = default;
};

// Body of an inference request.
struct InferRequest {
  std::string runId;
  std::string workerId;
  std::string attemptId;
  std::int64_t generation = 0;
  InferTask task = InferTask::chatTurn;
  std::vector<InferToolResult> toolResults;  // oldest first
  std::int64_t stepIndex = 0;
  std::optional<std::int64_t> executorVersion;
  bool operator==(const InferRequest&) const = default;
};

// The model's answer, tagged by "kind" on the wire.
struct InferResponse {
  struct Draft {
    std::string title;
    std::string markdown;
    std::vector<Citation> citations;
    std::string model;
    bool operator==(const Draft&) const = default;
  };
  struct Text {
    std::string text;
    std::string model;
    bool operator==(const Text&) const = default;
  };
  struct ToolCalls {
    std::string text;
    std::vector<InferToolCall> calls;
    std::string model;
    bool operator==(const ToolCalls&) const = default;
  };

  std::variant<Draft, Text, ToolCalls> value;

  // The model that answered; every kind carries it.
  const std::string& model() const;
  bool operator==(const InferResponse&) const = default;
};

json::Value encode(InferTask task);
json::Value encode(const InferToolCall& call);
json::Value encode(const InferToolResult& result);
json::Value encode(const InferRequest& request);
json::Value encode(const InferResponse& response);

InferTask decodeInferTask(const json::Node& n);
InferToolCall decodeInferToolCall(const json::Node& n);
InferToolResult decodeInferToolResult(const json::Node& n);
InferRequest decodeInferRequest(const json::Node& n);
// Reads "model" before "kind"; an unknown kind fails with "unknown infer kind \"<kind>\"".
InferResponse decodeInferResponse(const json::Node& n);

}  // namespace bv
