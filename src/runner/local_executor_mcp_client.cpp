/*
 * Speaks JSON-RPC over HTTP POST to an MCP tool server on this machine. Every message goes through
 * request, which refuses any endpoint that is not loopback, attaches the session id once one is
 * stored and bounds the wait with sendWithin. callTool and ping first run initialize, which sends
 * only when no session is stored. callTool clears the session and tries once more when the server
 * answers 404 or 400. The mutex covers only the session id and the id counter, so requests
 * themselves run unlocked.
 */
#include "runner/local_executor_mcp_client.h"

#include <algorithm>
#include <utility>

#include "api/records/brivanta_version.h"
#include "core/json/write.h"
#include "core/net/url_parts.h"
#include "runner/executor_relay_error.h"
#include "runner/timed_send.h"

namespace bv {

namespace {

// Only ASCII A to Z are lowered; bytes from 128 up, such as parts of UTF-8 sequences, pass through
// unchanged.
std::string lowerASCII(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); });
  return text;
}

// Header names compare without regard to case, whatever the transport did.
std::optional<std::string> header(const HTTPResponse& response, std::string_view name) {
  const std::string wanted = lowerASCII(std::string(name));
  // The first key that matches once lowered wins, so "Mcp-Session-Id" answers a lookup for
  // "mcp-session-id"; keys differing only in case are decided by the order the loop meets them.
  for (const auto& [key, value] : response.headers) {
    if (lowerASCII(key) == wanted) return value;
  }
  return std::nullopt;
}

// `what` names the message in the failure: "Executor initialize returned HTTP 503".
void requireSuccess(const HTTPResponse& answer, std::string_view what) {
  if (answer.status < 200 || answer.status > 299) {
    throw ExecutorRelayError::remote("Executor " + std::string(what) + " returned HTTP " +
                                     std::to_string(answer.status));
  }
}

}  // namespace

bool isLoopbackEndpoint(std::string_view endpoint) {
  const auto parts = splitURL(endpoint);
  if (!parts || parts->scheme != "http") return false;
  std::string host = lowerASCII(parts->host.value_or(""));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return host == "127.0.0.1" || host == "localhost" || host == "::1";
}

LocalExecutorMCPClient::LocalExecutorMCPClient(std::string endpoint, std::shared_ptr<HTTPTransport> session,
                                               std::shared_ptr<Sleeper> sleeper)
    : endpoint_(std::move(endpoint)), session_(std::move(session)), sleeper_(std::move(sleeper)) {}

std::optional<std::string> LocalExecutorMCPClient::sessionId() const {
  std::lock_guard lock(mutex_);
  return sessionId_;
}

std::int64_t LocalExecutorMCPClient::nextId() const {
  std::lock_guard lock(mutex_);
  return nextId_;
}

// Post-increment under the lock gives concurrent callers distinct ids; a new client hands out 1
// first.
std::int64_t LocalExecutorMCPClient::takeId() {
  std::lock_guard lock(mutex_);
  return nextId_++;
}

void LocalExecutorMCPClient::setSessionId(std::optional<std::string> id) {
  std::lock_guard lock(mutex_);
  sessionId_ = std::move(id);
}

HTTPResponse LocalExecutorMCPClient::request(std::optional<std::int64_t> id, std::string_view method,
                                             const std::optional<json::Object>& params, std::stop_token stop) {
  // Checked on every message, before a byte is sent.
  if (!isLoopbackEndpoint(endpoint_)) throw ExecutorRelayError::notLoopback();

  json::Object message{{"jsonrpc", "2.0"}, {"method", method}};
  if (id) message.emplace("id", *id);
  if (params) message.emplace("params", *params);

  HTTPRequest httpRequest{
      .method = "POST",
      .url = endpoint_,
      .headers = {{"Accept", "application/json, text/event-stream"}, {"Content-Type", "application/json"}},
      .body = json::write(message)};
  // The initialize request itself normally goes without this header, since initialize sends only
  // when no session is stored.
  if (auto session = sessionId()) httpRequest.headers.emplace("mcp-session-id", std::move(*session));

  HTTPResponse answer = sendWithin(*session_, *sleeper_, httpRequest, kTimeoutSeconds, std::move(stop));
  // A status outside 100 to 599 is treated as a broken answer, so callers only ever judge a real
  // HTTP status.
  if (answer.status < 100 || answer.status > 599) throw ExecutorRelayError::badResponse();
  return answer;
}

void LocalExecutorMCPClient::initialize(std::stop_token stop) {
  if (sessionId()) return;
  // The initialize request uses an id like any other, while the notification uses none, so a fresh
  // client's first tool call goes out with id 2.
  const std::int64_t id = takeId();
  const json::Object params{{"protocolVersion", kProtocolVersion},
                            {"capabilities", json::Object{}},
                            {"clientInfo", json::Object{{"name", kClientName}, {"version", BrivantaVersion::app}}}};
  const HTTPResponse answer = request(id, "initialize", params, stop);
  // A non-2xx answer throws before any session id is stored, so the next operation tries
  // initialize again.
  requireSuccess(answer, "initialize");
  // Kept even when the body turns out unusable.
  setSessionId(header(answer, "mcp-session-id"));
  // Only that an envelope is there matters, not whether it holds an error.
  jsonRPCData(answer.body, header(answer, "content-type"));
  // Its answer says nothing the session needs.
  request(std::nullopt, "notifications/initialized", std::nullopt, stop);
}

HTTPResponse LocalExecutorMCPClient::callToolOnce(const std::string& name, const json::Object& arguments,
                                                  std::stop_token stop) {
  initialize(stop);
  const std::int64_t id = takeId();
  return request(id, "tools/call", json::Object{{"name", name}, {"arguments", arguments}}, stop);
}

MCPToolResult LocalExecutorMCPClient::callTool(const std::string& name, const JSONValue::Object& args,
                                               std::stop_token stop) {
  // Converted once, so a retry sends exactly the same arguments.
  const json::Object arguments = encodeJSONObject(args).asObject();
  HTTPResponse answer = callToolOnce(name, arguments, stop);
  if (answer.status == 404 || answer.status == 400) {
    // The server no longer knows the session: open a new one, once.
    setSessionId(std::nullopt);
    answer = callToolOnce(name, arguments, stop);
  }
  // Only the final answer is judged: a second 404 or 400 after the retry throws here instead of
  // starting another retry.
  requireSuccess(answer, "tools/call");
  return toolResult(jsonRPCData(answer.body, header(answer, "content-type")));
}

void LocalExecutorMCPClient::ping(std::stop_token stop) {
  initialize(stop);
  const std::int64_t id = takeId();
  const HTTPResponse answer = request(id, "ping", std::nullopt, stop);
  requireSuccess(answer, "ping");
}

}  // namespace bv
