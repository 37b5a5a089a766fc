/*
 * Declares the request and response bodies for server tool calls, either one call at a time or
 * several in a batch, each with defaulted equality and the encode and decode functions that
 * server_tool_records.cpp defines.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/records/chat_tool.h"
#include "core/json/json_value.h"
#include "core/json/node.h"
#include "core/json/value.h"

namespace bv {

// Body of one server tool call.
struct ToolRequest {
  // decodeToolRequest builds this struct positionally, so it depends on this member order.
  std::string runId;
  std::string attemptId;
  std::int64_t generation = 0;
  std::string toolCallId;
  ChatTool tool;
  // input must decode as a JSON object, while the response's output may be any JSON value, null
  // included.
  JSONValue::Object input;
  std::optional<std::int64_t> executorVersion;
  bool operator==(const ToolRequest&) const = default;
};

struct ToolResponse {
  JSONValue output;
  bool operator==(const ToolResponse&) const = default;
};

struct BatchToolCallItem {
  std::string toolCallId;
  ChatTool tool;
  JSONValue::Object input;
  bool operator==(const BatchToolCallItem&) const = default;
};

// Body of several server tool calls in one request.
struct BatchToolRequest {
  std::string runId;
  std::string attemptId;
  std::int64_t generation = 0;
  // Each call carries its own toolCallId and tool; the run, attempt, generation and
  // executorVersion are given once for the whole batch.
  std::vector<BatchToolCallItem> calls;
  std::optional<std::int64_t> executorVersion;
  bool operator==(const BatchToolRequest&) const = default;
};

struct BatchToolResultItem {
  std::string toolCallId;
  JSONValue output;
  bool operator==(const BatchToolResultItem&) const = default;
};

struct BatchToolResponse {
  // Each result carries the toolCallId it answers beside its output.
  std::vector<BatchToolResultItem> results;
  bool operator==(const BatchToolResponse&) const = default;
};

json::Value encode(const ToolRequest& r);
json::Value encode(const ToolResponse& r);
json::Value encode(const BatchToolCallItem& r);
json::Value encode(const BatchToolRequest& r);
json::Value encode(const BatchToolResultItem& r);
json::Value encode(const BatchToolResponse& r);

ToolRequest decodeToolRequest(const json::Node& n);
ToolResponse decodeToolResponse(const json::Node& n);
BatchToolCallItem decodeBatchToolCallItem(const json::Node& n);
BatchToolRequest decodeBatchToolRequest(const json::Node& n);
BatchToolResultItem decodeBatchToolResultItem(const json::Node& n);
BatchToolResponse decodeBatchToolResponse(const json::Node& n);

}  // namespace bv
