#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.h"

namespace bv {

// The JSON-RPC envelope in the body of an MCP tool server's answer.
//
// An event stream (a content type containing "text/event-stream") must be
// UTF-8; its first "data:" line holding an object with "result" or "error"
// is the envelope, and other data lines (notifications) are skipped. Any
// other body must be one JSON object. Throws json::DecodeError for JSON that
// does not parse and ExecutorRelayError::badResponse when no envelope is found.
json::Object jsonRPCData(std::string_view body, const std::optional<std::string>& contentType);

// A tool result flattened to one text and the server's error mark.
struct MCPToolResult {
  std::string text;
  bool isError = false;
  bool operator==(const MCPToolResult&) const = default;
};

// The result of a "tools/call" envelope: its content items as lines (a text
// item's text, any other item as "[type]"), trimmed, "(empty result)" when
// nothing is left. Throws ExecutorRelayError::remote for a JSON-RPC error
// object and badResponse when "result" is not an object.
MCPToolResult toolResult(const json::Object& envelope);

}  // namespace bv
