/*
 * Converts the server tool-call records to and from JSON. Each encode builds an object under fixed
 * camelCase keys, and each decode reads those keys back into the record's members. Batch records
 * reuse the item codecs through arrayOf, and tool, input and output go through the shared
 * chat-tool and JSON-value codecs.
 */
#include "api/records/server_tool_records.h"

#include "core/json/codec.h"

namespace bv {

json::Value encode(const ToolRequest& r) {
  json::Object o{{"runId", r.runId},           {"attemptId", r.attemptId},       {"generation", r.generation},
                 {"toolCallId", r.toolCallId}, {"tool", encodeChatTool(r.tool)}, {"input", encodeJSONObject(r.input)}};
  // executorVersion is written through json::putOptional and read back through n.optional in
  // decodeToolRequest, the only request member handled that way.
  json::putOptional(o, "executorVersion", r.executorVersion);
  return o;
}

json::Value encode(const ToolResponse& r) { return json::Object{{"output", encodeJSONValue(r.output)}}; }

json::Value encode(const BatchToolCallItem& r) {
  return json::Object{
      {"toolCallId", r.toolCallId}, {"tool", encodeChatTool(r.tool)}, {"input", encodeJSONObject(r.input)}};
}

json::Value encode(const BatchToolRequest& r) {
  json::Object o{{"runId", r.runId},
                 {"attemptId", r.attemptId},
                 {"generation", r.generation},
                 {"calls", json::arrayOf(r.calls, [](const auto& c) { return encode(c); })}};
  json::putOptional(o, "executorVersion", r.executorVersion);
  return o;
}

json::Value encode(const BatchToolResultItem& r) {
  return json::Object{{"toolCallId", r.toolCallId}, {"output", encodeJSONValue(r.output)}};
}

json::Value encode(const BatchToolResponse& r) {
  return json::Object{{"results", json::arrayOf(r.results, [](const auto& i) { return encode(i); })}};
}

// Braced initialisation fills members by position, so the reads follow ToolRequest's member order;
// runId, attemptId and toolCallId are all strings, so reordering those header members would still
// compile and swap their values.
ToolRequest decodeToolRequest(const json::Node& n) {
  return ToolRequest{n["runId"].string(),
                     n["attemptId"].string(),
                     n["generation"].int64(),
                     n["toolCallId"].string(),
                     decodeChatTool(n["tool"]),
                     decodeJSONObject(n["input"]),
                     n.optional("executorVersion", [](const json::Node& v) { return v.int64(); })};
}

// "output" is itself a JSON value, so null there is the null case; only a missing key fails.
ToolResponse decodeToolResponse(const json::Node& n) { return ToolResponse{decodeJSONValue(n["output"])}; }

BatchToolCallItem decodeBatchToolCallItem(const json::Node& n) {
  return BatchToolCallItem{n["toolCallId"].string(), decodeChatTool(n["tool"]), decodeJSONObject(n["input"])};
}

BatchToolRequest decodeBatchToolRequest(const json::Node& n) {
  // The same positional rule as decodeToolRequest holds: the calls array sits fourth, between
  // generation and executorVersion.
  return BatchToolRequest{n["runId"].string(), n["attemptId"].string(), n["generation"].int64(),
                          n["calls"].arrayOf(decodeBatchToolCallItem),
                          n.optional("executorVersion", [](const json::Node& v) { return v.int64(); })};
}

BatchToolResultItem decodeBatchToolResultItem(const json::Node& n) {
  return BatchToolResultItem{n["toolCallId"].string(), decodeJSONValue(n["output"])};
}

// The results array is read item by item with decodeBatchToolResultItem, keeping its order.
BatchToolResponse decodeBatchToolResponse(const json::Node& n) {
  return BatchToolResponse{n["results"].arrayOf(decodeBatchToolResultItem)};
}

}  // namespace bv
