/*
 * Encodes a chat turn's step result and its parts to JSON and decodes them back. Each part is a
 * variant written through PartEncoder, which tags it with a "type" member; decoding reads that tag
 * first and builds the matching alternative, failing on any other tag.
 */
#include "api/records/chat_turn_step_result.h"

#include "core/json/codec.h"

namespace bv {
namespace {

// One call operator per variant alternative; std::visit needs all of them, so a new alternative
// will not compile until it gets an overload here.
struct PartEncoder {
  json::Value operator()(const ChatTurnStepResult::Part::Text& t) const {
    return json::Object{{"type", "text"}, {"text", t.text}};
  }
  json::Value operator()(const ChatTurnStepResult::Part::Tool& t) const {
    return json::Object{{"type", "tool"},
                        {"toolCallId", t.toolCallId},
                        {"tool", encodeChatTool(t.tool)},
                        {"input", encodeJSONObject(t.input)},
                        {"output", encodeJSONValue(t.output)}};
  }
};

}  // namespace

json::Value encode(const ChatTurnStepResult::Part& p) { return std::visit(PartEncoder{}, p.value); }

json::Value encode(const ChatTurnStepResult& r) {
  return json::Object{{"stepVersion", r.stepVersion},
                      {"conversationId", r.conversationId},
                      {"turnId", r.turnId},
                      {"stepIndex", r.stepIndex},
                      {"parts", json::arrayOf(r.parts, [](const auto& p) { return encode(p); })},
                      {"disposition", encode(r.disposition)}};
}

ChatTurnStepResult::Part decodeChatTurnStepResultPart(const json::Node& n) {
  using Part = ChatTurnStepResult::Part;
  const json::Node typeNode = n["type"];
  const std::string type = typeNode.string();
  // The tag comparison is exact, so "Text" is not a text part.
  if (type == "text") return Part{Part::Text{n["text"].string()}};
  if (type == "tool") {
    // A null output is the tool's null result, not a missing member.
    return Part{Part::Tool{n["toolCallId"].string(), decodeChatTool(n["tool"]), decodeJSONObject(n["input"]),
                           decodeJSONValue(n["output"])}};
  }
  // The error is raised on the type member's node, with the unknown tag quoted in its message, for
  // example unknown part type "image".
  typeNode.fail(json::DecodeError::Kind::dataCorrupted, "unknown part type \"" + type + "\"");
}

ChatTurnStepResult decodeChatTurnStepResult(const json::Node& n) {
  return ChatTurnStepResult{n["stepVersion"].int64(),
                            n["conversationId"].string(),
                            n["turnId"].string(),
                            n["stepIndex"].int64(),
                            n["parts"].arrayOf(decodeChatTurnStepResultPart),
                            decodeChatTurnStepResultDisposition(n["disposition"])};
}

}  // namespace bv
