#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/json/node.h"
#include "core/json/value.h"

namespace bv {

enum class BridgeReplyStatus { queuedForConfirmation, appUnavailable, rejected };

inline constexpr std::pair<std::string_view, BridgeReplyStatus> kBridgeReplyStatusRawValues[] = {
    {"queued_for_confirmation", BridgeReplyStatus::queuedForConfirmation},
    {"app_unavailable", BridgeReplyStatus::appUnavailable},
    {"rejected", BridgeReplyStatus::rejected},
};

std::string_view rawValue(BridgeReplyStatus status);

// The app's answer to the host on the socket.
struct BridgeAppReply {
  BridgeReplyStatus status = BridgeReplyStatus::rejected;
  std::optional<std::string> reason;
  bool operator==(const BridgeAppReply&) const = default;
};

// The host's answer to the browser extension on standard output.
struct BridgeNativeHostReply {
  static constexpr std::string_view replyType = "brivanta.capture.reply.v1";

  std::string type{replyType};
  std::string requestId;
  BridgeReplyStatus status = BridgeReplyStatus::rejected;
  std::optional<std::string> reason;
  bool operator==(const BridgeNativeHostReply&) const = default;

  BridgeNativeHostReply() = default;
  // A reason longer than BridgeLimits::maxReasonLength characters is cut.
  BridgeNativeHostReply(std::string requestId, BridgeReplyStatus status, std::optional<std::string> reason);
};

// What the app's capture handler decides about one valid capture.
struct BridgeDecision {
  enum class Kind { queuedForConfirmation, rejected };
  Kind kind = Kind::queuedForConfirmation;
  std::string reason;  // for rejected
  bool operator==(const BridgeDecision&) const = default;

  static BridgeDecision queuedForConfirmation() { return {}; }
  static BridgeDecision rejected(std::string reason) { return {Kind::rejected, std::move(reason)}; }

  BridgeAppReply appReply() const;
};

// The first frame of a socket connection: the session token from the token file.
struct BridgeAuthFrame {
  std::string token;
  bool operator==(const BridgeAuthFrame&) const = default;
};

json::Value encode(BridgeReplyStatus status);
json::Value encode(const BridgeAppReply& reply);
json::Value encode(const BridgeNativeHostReply& reply);
json::Value encode(const BridgeAuthFrame& frame);

BridgeReplyStatus decodeBridgeReplyStatus(const json::Node& n);
BridgeAppReply decodeBridgeAppReply(const json::Node& n);
BridgeNativeHostReply decodeBridgeNativeHostReply(const json::Node& n);
BridgeAuthFrame decodeBridgeAuthFrame(const json::Node& n);

}  // namespace bv
