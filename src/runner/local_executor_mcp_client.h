#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "api/client/http_transport.h"
#include "core/concurrency/sleeper.h"
#include "core/json/json_value.h"
#include "core/json/value.h"
#include "runner/mcp_envelope.h"

namespace bv {

// The client of an MCP tool server on this computer: JSON-RPC 2.0 over HTTP,
// answers as plain JSON or as an event stream. It opens one session
// (initialize, then the initialized notification) and keeps it until the
// server rejects a call with 404 or 400.
//
// Every operation blocks its thread and may be called from any thread; the
// lock guards only the session id and the next request id and is never held
// across a request, so another operation may run while one waits for the
// network. A stop ends an operation in bv::Cancelled; transport failures
// (TransportError) pass through unchanged, as do the JSON reader's errors
// (json::DecodeError); the client's own failures are ExecutorRelayError.
// Only a plain-HTTP loopback endpoint is ever sent to.
class LocalExecutorMCPClient {
 public:
  // The endpoint the app's tool server listens on.
  static constexpr std::string_view kDefaultEndpoint = "http://127.0.0.1:4312/mcp";
  // Each message's whole answer must arrive within this time.
  static constexpr double kTimeoutSeconds = 14;
  static constexpr std::string_view kProtocolVersion = "2025-06-18";
  static constexpr std::string_view kClientName = "Brivanta Desktop";

  // `sleeper` times the messages' time limit.
  LocalExecutorMCPClient(std::string endpoint, std::shared_ptr<HTTPTransport> session,
                         std::shared_ptr<Sleeper> sleeper = std::make_shared<RealSleeper>());
  LocalExecutorMCPClient(const LocalExecutorMCPClient&) = delete;
  LocalExecutorMCPClient& operator=(const LocalExecutorMCPClient&) = delete;

  const std::string& endpoint() const { return endpoint_; }
  std::optional<std::string> sessionId() const;
  std::int64_t nextId() const;

  // Calls a tool and flattens its result. A result the server marks as an
  // error is given back with isError set, not thrown.
  MCPToolResult callTool(const std::string& name, const JSONValue::Object& args, std::stop_token stop);

  // Opens the session unless one is open (then nothing is sent).
  void initialize(std::stop_token stop);

  // initialize(), then one "tools/call"; the raw answer, whatever its status.
  HTTPResponse callToolOnce(const std::string& name, const json::Object& arguments, std::stop_token stop);

  // Sends one JSON-RPC message (a notification when `id` is absent) and gives
  // back the answer whatever its status.
  HTTPResponse request(std::optional<std::int64_t> id, std::string_view method,
                       const std::optional<json::Object>& params, std::stop_token stop);

  // initialize(), then a "ping" request that must be answered with 2xx.
  void ping(std::stop_token stop);

 private:
  std::int64_t takeId();
  void setSessionId(std::optional<std::string> id);

  const std::string endpoint_;
  const std::shared_ptr<HTTPTransport> session_;
  const std::shared_ptr<Sleeper> sleeper_;

  mutable std::mutex mutex_;
  std::optional<std::string> sessionId_;
  std::int64_t nextId_ = 1;
};

// True when the address is plain "http" to 127.0.0.1, localhost or ::1 (the
// host compared in lower case, an IPv6 host without its brackets).
bool isLoopbackEndpoint(std::string_view endpoint);

}  // namespace bv
