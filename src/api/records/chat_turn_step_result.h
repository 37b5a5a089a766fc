#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "api/records/chat_tool.h"
#include "core/json/json_value.h"
#include "core/json/node.h"
#include "core/json/value.h"

namespace bv {

// The result of one model step of a chat turn.
struct ChatTurnStepResult {
  // Whether the turn goes on after this step. `continue` is spelt with a
  // trailing underscore since the word is reserved; its raw text is "continue".
  enum class Disposition { continue_, final, interrupted };

  // One thing the step produced, tagged on the wire by "type".
  struct Part {
    struct Text {
      std::string text;
      bool operator==(const Text&) const = default;
    };
    struct Tool {
      std::string toolCallId;
      ChatTool tool;
      JSONValue::Object input;
      JSONValue output;
      bool operator==(const Tool&) const = default;
    };

    std::variant<Text, Tool> value;
    bool operator==(const Part&) const = default;
  };

  std::int64_t stepVersion = 1;
  std::string conversationId;
  std::string turnId;
  std::int64_t stepIndex = 0;
  std::vector<Part> parts;
  Disposition disposition = Disposition::continue_;
  bool operator==(const ChatTurnStepResult&) const = default;
};

inline constexpr std::pair<std::string_view, ChatTurnStepResult::Disposition>
    kChatTurnStepResultDispositionRawValues[] = {
        {"continue", ChatTurnStepResult::Disposition::continue_},
        {"final", ChatTurnStepResult::Disposition::final},
        {"interrupted", ChatTurnStepResult::Disposition::interrupted},
};
inline json::Value encode(ChatTurnStepResult::Disposition v) {
  return json::enumText(v, kChatTurnStepResultDispositionRawValues);
}
inline ChatTurnStepResult::Disposition decodeChatTurnStepResultDisposition(const json::Node& n) {
  return json::decodeEnum(n, kChatTurnStepResultDispositionRawValues);
}

// A non-finite number inside a tool part's input or output fails when written.
json::Value encode(const ChatTurnStepResult::Part& p);
json::Value encode(const ChatTurnStepResult& r);

ChatTurnStepResult::Part decodeChatTurnStepResultPart(const json::Node& n);
ChatTurnStepResult decodeChatTurnStepResult(const json::Node& n);

}  // namespace bv
