/*
 * Message bodies for the executor relay: registering this computer's tool endpoint, receiving
 * tool-call frames from a poll, and reporting each frame's outcome. The request structs preset
 * their "type" text, and frames carry their arguments as a generic JSON object.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json/json_value.h"
#include "core/json/node.h"
#include "core/json/value.h"

namespace bv {

// Registers this computer's local tool endpoint with the relay.
struct ExecutorRelayRegisterRequest {
  // The default text names the message kind, and encode writes whatever this field holds.
  std::string type{"register"};
  std::string url;  // absolute address text
  // A default display label; the caller may replace it before sending.
  std::string label{"Executor on this Mac"};
  bool operator==(const ExecutorRelayRegisterRequest&) const = default;
};

// The relay's answer to a registration. Status is kept as raw text, not mapped to an enum.
struct ExecutorRelayRegisterResponse {
  std::string connectionId;
  std::string instanceId;
  std::string deviceId;
  std::string url;
  std::string status;
  bool operator==(const ExecutorRelayRegisterResponse&) const = default;
};

// One tool call addressed to this computer.
struct ExecutorRelayFrame {
  std::string id;
  std::string tool;
  // Tool arguments of any shape.
  JSONValue::Object args;
  std::string expiresAt;  // not used: a frame runs whatever its expiry
  bool operator==(const ExecutorRelayFrame&) const = default;
};

struct ExecutorRelayPollResponse {
  std::vector<ExecutorRelayFrame> frames;
  // Seconds, possibly fractional; absent when the relay gave no hint.
  std::optional<double> retryAfterSeconds;
  bool operator==(const ExecutorRelayPollResponse&) const = default;
};

// Outcome of one frame, tied to it by frameId.
struct ExecutorRelayCompleteRequest {
  std::string type{"complete"};
  std::string frameId;
  std::optional<std::string> text;
  // Absent unless the outcome flags an error.
  std::optional<bool> isError;
  std::optional<std::string> error;
  bool operator==(const ExecutorRelayCompleteRequest&) const = default;
};

struct ExecutorRelayCompleteResponse {
  // False unless the relay answered true.
  bool ok = false;
  bool operator==(const ExecutorRelayCompleteResponse&) const = default;
};

json::Value encode(const ExecutorRelayRegisterRequest& r);
json::Value encode(const ExecutorRelayRegisterResponse& r);
json::Value encode(const ExecutorRelayFrame& f);
json::Value encode(const ExecutorRelayPollResponse& r);
json::Value encode(const ExecutorRelayCompleteRequest& r);
json::Value encode(const ExecutorRelayCompleteResponse& r);

ExecutorRelayRegisterRequest decodeExecutorRelayRegisterRequest(const json::Node& n);
ExecutorRelayRegisterResponse decodeExecutorRelayRegisterResponse(const json::Node& n);
ExecutorRelayFrame decodeExecutorRelayFrame(const json::Node& n);
ExecutorRelayPollResponse decodeExecutorRelayPollResponse(const json::Node& n);
ExecutorRelayCompleteRequest decodeExecutorRelayCompleteRequest(const json::Node& n);
ExecutorRelayCompleteResponse decodeExecutorRelayCompleteResponse(const json::Node& n);

}  // namespace bv
