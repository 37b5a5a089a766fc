/*
 * JSON forms of the exchange with the executor relay: registering a local tool endpoint, polling
 * for tool-call frames, and reporting the result of a frame. Each struct has an encode that builds
 * an object from its fields and a decode that reads them back. Frame arguments go through the
 * generic JSON object codec. Optional fields of the poll and completion messages are left out when
 * unset.
 */
#include "api/records/executor_relay_records.h"

#include "core/json/codec.h"

namespace bv {

json::Value encode(const ExecutorRelayRegisterRequest& r) {
  return json::Object{{"type", r.type}, {"url", r.url}, {"label", r.label}};
}

json::Value encode(const ExecutorRelayRegisterResponse& r) {
  return json::Object{{"connectionId", r.connectionId},
                      {"instanceId", r.instanceId},
                      {"deviceId", r.deviceId},
                      {"url", r.url},
                      {"status", r.status}};
}

json::Value encode(const ExecutorRelayFrame& f) {
  // The arguments are written as an arbitrary JSON object, with no schema imposed here.
  return json::Object{{"id", f.id}, {"tool", f.tool}, {"args", encodeJSONObject(f.args)}, {"expiresAt", f.expiresAt}};
}

json::Value encode(const ExecutorRelayPollResponse& r) {
  json::Object o{{"frames", json::arrayOf(r.frames, [](const auto& f) { return encode(f); })}};
  // The key is omitted when the relay gave no retry hint.
  json::putOptional(o, "retryAfterSeconds", r.retryAfterSeconds);
  return o;
}

json::Value encode(const ExecutorRelayCompleteRequest& r) {
  // "type" and "frameId" are always written; the other three fields are independent, so a
  // completion may carry any combination of them.
  json::Object o{{"type", r.type}, {"frameId", r.frameId}};
  json::putOptional(o, "text", r.text);
  json::putOptional(o, "isError", r.isError);
  json::putOptional(o, "error", r.error);
  return o;
}

json::Value encode(const ExecutorRelayCompleteResponse& r) { return json::Object{{"ok", r.ok}}; }

ExecutorRelayRegisterRequest decodeExecutorRelayRegisterRequest(const json::Node& n) {
  return ExecutorRelayRegisterRequest{n["type"].string(), n["url"].string(), n["label"].string()};
}

ExecutorRelayRegisterResponse decodeExecutorRelayRegisterResponse(const json::Node& n) {
  return ExecutorRelayRegisterResponse{n["connectionId"].string(), n["instanceId"].string(), n["deviceId"].string(),
                                       n["url"].string(), n["status"].string()};
}

ExecutorRelayFrame decodeExecutorRelayFrame(const json::Node& n) {
  return ExecutorRelayFrame{n["id"].string(), n["tool"].string(), decodeJSONObject(n["args"]), n["expiresAt"].string()};
}

ExecutorRelayPollResponse decodeExecutorRelayPollResponse(const json::Node& n) {
  // The retry delay is read as a plain number, so it may be fractional, unlike the int64 delays of
  // the claim and error bodies.
  return ExecutorRelayPollResponse{n["frames"].arrayOf(decodeExecutorRelayFrame),
                                   n.optional("retryAfterSeconds", [](const json::Node& v) { return v.number(); })};
}

ExecutorRelayCompleteRequest decodeExecutorRelayCompleteRequest(const json::Node& n) {
  // One reader serves both string fields, "text" and "error".
  auto text = [](const json::Node& v) { return v.string(); };
  return ExecutorRelayCompleteRequest{n["type"].string(), n["frameId"].string(), n.optional("text", text),
                                      n.optional("isError", [](const json::Node& v) { return v.boolean(); }),
                                      n.optional("error", text)};
}

ExecutorRelayCompleteResponse decodeExecutorRelayCompleteResponse(const json::Node& n) {
  // "ok" is read as a required boolean.
  return ExecutorRelayCompleteResponse{n["ok"].boolean()};
}

}  // namespace bv
