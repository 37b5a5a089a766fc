/*
 * Encodes and decodes the replies of the socket and the host, the socket's first authentication
 * frame, and the reply status through its raw-value table. The host reply's constructor bounds the
 * reason, and a decision of the app's capture handler becomes an app reply through appReply.
 */
#include "bridge/wire/replies.h"

#include "bridge/wire/validation_error.h"
#include "core/json/codec.h"

namespace bv {

std::string_view rawValue(BridgeReplyStatus status) { return json::enumText(status, kBridgeReplyStatusRawValues); }

BridgeNativeHostReply::BridgeNativeHostReply(std::string requestId, BridgeReplyStatus status,
                                             std::optional<std::string> reason)
    : requestId(std::move(requestId)), status(status) {
  // The reason is stored only after bridgeReason bounds it, so the length limit holds for every
  // reply built this way.
  if (reason) this->reason = bridgeReason(*reason);
}

// A queued decision never carries a reason. A rejected one passes its text along, and an empty
// text still gives a present, empty reason.
BridgeAppReply BridgeDecision::appReply() const {
  if (kind == Kind::queuedForConfirmation) return {BridgeReplyStatus::queuedForConfirmation, std::nullopt};
  return {BridgeReplyStatus::rejected, reason};
}

json::Value encode(BridgeReplyStatus status) { return json::Value(rawValue(status)); }

json::Value encode(const BridgeAppReply& reply) {
  json::Object o{{"status", encode(reply.status)}};
  // No "reason" key is written when there is no reason.
  json::putOptional(o, "reason", reply.reason);
  return o;
}

json::Value encode(const BridgeNativeHostReply& reply) {
  json::Object o{{"type", reply.type}, {"requestId", reply.requestId}, {"status", encode(reply.status)}};
  json::putOptional(o, "reason", reply.reason);
  return o;
}

json::Value encode(const BridgeAuthFrame& frame) { return json::Object{{"token", frame.token}}; }

BridgeReplyStatus decodeBridgeReplyStatus(const json::Node& n) {
  return json::decodeEnum(n, kBridgeReplyStatusRawValues);
}

BridgeAppReply decodeBridgeAppReply(const json::Node& n) {
  BridgeAppReply reply;
  reply.status = decodeBridgeReplyStatus(n["status"]);
  reply.reason = n.optional("reason", [](const json::Node& r) { return r.string(); });
  return reply;
}

BridgeNativeHostReply decodeBridgeNativeHostReply(const json::Node& n) {
  BridgeNativeHostReply reply;
  reply.type = n["type"].string();
  reply.requestId = n["requestId"].string();
  reply.status = decodeBridgeReplyStatus(n["status"]);
  reply.reason = n.optional("reason", [](const json::Node& r) { return r.string(); });
  return reply;
}

BridgeAuthFrame decodeBridgeAuthFrame(const json::Node& n) { return {n["token"].string()}; }

}  // namespace bv
