/*
 * Turns an MCP server's HTTP answer body into its JSON-RPC envelope and then into flat text.
 * jsonRPCData picks line scanning or whole-body parsing by content type. toolResult raises a
 * JSON-RPC error, joins the result's content items line by line and reads the error mark.
 */
#include "runner/mcp_envelope.h"

#include <vector>

#include "core/json/parse.h"
#include "core/text/trim.h"
#include "core/text/utf8.h"
#include "runner/executor_relay_error.h"

namespace bv {

namespace {

constexpr std::string_view kDataPrefix = "data:";

const json::Value* member(const json::Object& object, std::string_view key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &found->second;
}

json::Object eventStreamEnvelope(std::string_view body) {
  // UTF-8 validity is checked on the whole body before any line is split, so one bad byte anywhere
  // rejects the answer.
  if (!text::isValidUTF8(body)) throw ExecutorRelayError::badResponse();
  while (!body.empty()) {
    const auto feed = body.find('\n');
    const std::string_view line = body.substr(0, feed);
    body = feed == std::string_view::npos ? std::string_view{} : body.substr(feed + 1);
    // Only lines beginning exactly with "data:" count, so "event:" lines and blank separators are
    // skipped.
    if (!line.starts_with(kDataPrefix)) continue;
    // A data line that is not valid JSON throws from json::parse here rather than being skipped.
    json::Value value = json::parse(text::trimWhitespace(line.substr(kDataPrefix.size())));
    if (!value.isObject()) continue;
    // Notifications and requests from the server carry neither member.
    if (member(value.asObject(), "result") || member(value.asObject(), "error")) return std::move(value.asObject());
  }
  throw ExecutorRelayError::badResponse();
}

std::string itemText(const json::Object& item) {
  const json::Value* type = member(item, "type");
  if (type && type->isString() && type->asString() == "text") {
    const json::Value* text = member(item, "text");
    return text && text->isString() ? text->asString() : std::string();
  }
  // Example: {"type":"image"} gives "[image]", and an item without a string type gives
  // "[content]".
  return "[" + (type && type->isString() ? type->asString() : std::string("content")) + "]";
}

// The content items when "content" is an array of objects only; otherwise none.
std::vector<const json::Object*> contentItems(const json::Object& result) {
  std::vector<const json::Object*> items;
  const json::Value* content = member(result, "content");
  if (!content || !content->isArray()) return items;
  for (const json::Value& item : content->asArray()) {
    // A single non-object item empties the whole list, so the result text becomes "(empty
    // result)".
    if (!item.isObject()) return {};
    items.push_back(&item.asObject());
  }
  return items;
}

}  // namespace

json::Object jsonRPCData(std::string_view body, const std::optional<std::string>& contentType) {
  // Substring match, so "text/event-stream; charset=utf-8" selects the line scan; with no content
  // type the body is parsed as one JSON value.
  if (contentType && contentType->find("text/event-stream") != std::string::npos) return eventStreamEnvelope(body);
  json::Value value = json::parse(body);
  if (!value.isObject()) throw ExecutorRelayError::badResponse();
  return std::move(value.asObject());
}

MCPToolResult toolResult(const json::Object& envelope) {
  // An "error" that is not an object is ignored here, and the envelope still needs an object
  // "result".
  if (const json::Value* error = member(envelope, "error"); error && error->isObject()) {
    const json::Value* message = member(error->asObject(), "message");
    throw ExecutorRelayError::remote(message && message->isString() ? message->asString()
                                                                    : std::string("Executor JSON-RPC error"));
  }
  const json::Value* result = member(envelope, "result");
  if (!result || !result->isObject()) throw ExecutorRelayError::badResponse();

  std::string joined;
  bool first = true;
  for (const json::Object* item : contentItems(result->asObject())) {
    if (!first) joined += '\n';
    joined += itemText(*item);
    first = false;
  }
  std::string text = text::trimWhitespaceAndNewlines(joined);
  if (text.empty()) text = "(empty result)";

  const json::Value* isError = member(result->asObject(), "isError");
  // isError is set only for a JSON boolean true; the string "true" or the number 1 gives false.
  return MCPToolResult{std::move(text), isError && isError->isBool() && isError->asBool()};
}

}  // namespace bv
