/*
 * Converts inference requests and responses to and from JSON. A request names the claimed attempt,
 * the task, and any tool results. A response is a variant of draft, text or tool-call payloads,
 * each written with a "kind" tag and a model name. std::visit picks the encodePayload overload for
 * the held alternative, and decodeInferResponse reads the model once, then branches on the tag.
 * model() reads that shared field from whichever alternative is held.
 */
#include "api/records/inference_records.h"

#include "core/json/codec.h"

namespace bv {

// Gives no value for text outside kInferTaskRawValues.
std::optional<InferTask> inferTaskFromRawValue(std::string_view rawValue) {
  return fromRawValue(rawValue, kInferTaskRawValues);
}

const std::string& InferResponse::model() const {
  // The generic lambda compiles only while every alternative has a `model` string. The result
  // refers into the variant, so it is valid only while this response lives and holds the same
  // alternative.
  return std::visit([](const auto& payload) -> const std::string& { return payload.model; }, value);
}

json::Value encode(InferTask task) { return json::enumText(task, kInferTaskRawValues); }

json::Value encode(const InferToolCall& c) {
  return json::Object{
      {"toolCallId", c.toolCallId}, {"tool", encodeChatTool(c.tool)}, {"input", encodeJSONObject(c.input)}};
}

json::Value encode(const InferToolResult& r) {
  return json::Object{
      {"toolCallId", r.toolCallId}, {"tool", encodeChatTool(r.tool)}, {"output", encodeJSONValue(r.output)}};
}

json::Value encode(const InferRequest& r) {
  json::Object o{{"runId", r.runId},
                 {"workerId", r.workerId},
                 {"attemptId", r.attemptId},
                 {"generation", r.generation},
                 {"task", encode(r.task)},
                 {"toolResults", json::arrayOf(r.toolResults, [](const auto& t) { return encode(t); })},
                 {"stepIndex", r.stepIndex}};
  // The key is omitted when no executor version is set.
  json::putOptional(o, "executorVersion", r.executorVersion);
  return o;
}

namespace {

json::Object encodePayload(const InferResponse::Draft& d) {
  return {{"kind", "draft"},
          {"title", d.title},
          {"markdown", d.markdown},
          {"citations", json::arrayOf(d.citations, [](const auto& c) { return encode(c); })},
          {"model", d.model}};
}

json::Object encodePayload(const InferResponse::Text& t) {
  return {{"kind", "text"}, {"text", t.text}, {"model", t.model}};
}

json::Object encodePayload(const InferResponse::ToolCalls& t) {
  return {{"kind", "tool_calls"},
          {"text", t.text},
          {"calls", json::arrayOf(t.calls, [](const auto& c) { return encode(c); })},
          {"model", t.model}};
}

}  // namespace

json::Value encode(const InferResponse& r) {
  // Overload resolution picks encodePayload for the held type, so a new alternative needs its own
  // overload above.
  return std::visit([](const auto& payload) { return json::Value(encodePayload(payload)); }, r.value);
}

InferTask decodeInferTask(const json::Node& n) { return json::decodeEnum(n, kInferTaskRawValues); }

InferToolCall decodeInferToolCall(const json::Node& n) {
  return InferToolCall{n["toolCallId"].string(), decodeChatTool(n["tool"]), decodeJSONObject(n["input"])};
}

InferToolResult decodeInferToolResult(const json::Node& n) {
  return InferToolResult{n["toolCallId"].string(), decodeChatTool(n["tool"]), decodeJSONValue(n["output"])};
}

InferRequest decodeInferRequest(const json::Node& n) {
  return InferRequest{
      n["runId"].string(),        n["workerId"].string(),
      n["attemptId"].string(),    n["generation"].int64(),
      decodeInferTask(n["task"]), n["toolResults"].arrayOf(decodeInferToolResult),
      n["stepIndex"].int64(),     n.optional("executorVersion", [](const json::Node& v) { return v.int64(); }),
  };
}

InferResponse decodeInferResponse(const json::Node& n) {
  // Every kind carries a model, so it is read once, before the tag is examined, and moved into
  // whichever payload is built.
  std::string model = n["model"].string();
  const json::Node kindNode = n["kind"];
  const std::string kind = kindNode.string();
  if (kind == "draft") {
    return {InferResponse::Draft{n["title"].string(), n["markdown"].string(), n["citations"].arrayOf(decodeCitation),
                                 std::move(model)}};
  }
  if (kind == "text") return {InferResponse::Text{n["text"].string(), std::move(model)}};
  if (kind == "tool_calls") {
    // The text of a tool-call answer is optional in practice: anything but a string reads as empty.
    std::string text;
    // Example: {"kind":"tool_calls","text":null,"calls":[],"model":"m"} gives ToolCalls with empty
    // text and no calls.
    if (auto t = n.optional("text"); t && t->value().isString()) text = t->value().asString();
    // Unlike the text, the call list is read as a required array.
    auto calls = n["calls"].arrayOf(decodeInferToolCall);
    return {InferResponse::ToolCalls{std::move(text), std::move(calls), std::move(model)}};
  }
  // An unknown kind is reported on the kind node, with its text quoted in the message.
  kindNode.fail(json::DecodeError::Kind::dataCorrupted, "unknown infer kind \"" + kind + "\"");
}

}  // namespace bv
