/*
 * Turns the input-request, capture-grant and chat-placement records into JSON objects and reads
 * them back from parsed nodes. Each encode builds a json::Object with one key per field and hands
 * the optional fields to putOptional. Each decode reads the same keys and builds the record by
 * brace initialization in field order. The placement answer is a variant: encoding picks an
 * encodePayload overload that writes a "result" tag, and decoding reads that tag to choose the
 * case, so the tag strings on both sides must stay the same.
 */
#include "api/records/input_request_records.h"

#include "core/json/codec.h"

namespace bv {

namespace {

// An overloaded name such as encode cannot be passed as a callable, so this generic lambda lets
// arrayOf and putOptional pick the right encode overload for each element type.
constexpr auto encodeValue = [](const auto& value) { return encode(value); };

// Wraps the member call n.string() in a free function so it can be passed to optional and arrayOf
// the same way as the decode functions are.
std::string decodeString(const json::Node& n) { return n.string(); }

}  // namespace

// Every variant alternative has a member named state, so the generic lambda compiles for all four.
// The returned reference points into value and stays valid only while this response lives and
// value is not reassigned.
const ChatPlacementState& ChatPlacementResponse::state() const {
  return std::visit([](const auto& payload) -> const ChatPlacementState& { return payload.state; }, value);
}

json::Value encode(const InputRequestItem& i) {
  return json::Object{{"runId", i.runId},
                      {"inputRequestId", i.inputRequestId},
                      {"runTitle", i.runTitle},
                      {"workspaceName", i.workspaceName},
                      {"purpose", encode(i.purpose)}};
}

json::Value encode(const InputRequestList& l) {
  return json::Object{{"requests", json::arrayOf(l.requests, encodeValue)}};
}

// The required fields, "kind" included, are always written; only the four source fields can be
// left out.
json::Value encode(const CaptureGrantRequest& r) {
  json::Object o{{"runId", r.runId},
                 {"inputRequestId", r.inputRequestId},
                 {"adapter", encode(r.adapter)},
                 {"kind", encode(r.kind)},
                 {"contentHash", r.contentHash},
                 {"destinations", json::arrayOf(r.destinations, encodeValue)},
                 {"purpose", encode(r.purpose)}};
  json::putOptional(o, "sourceLabel", r.sourceLabel);
  json::putOptional(o, "origin", r.origin);
  json::putOptional(o, "path", r.path);
  json::putOptional(o, "documentBinding", r.documentBinding);
  return o;
}

json::Value encode(const CaptureGrantResponse& r) {
  return json::Object{
      {"captureGrantId", r.captureGrantId}, {"captureProof", r.captureProof}, {"expiresAt", r.expiresAt}};
}

json::Value encode(ChatPlacementOverride value) { return json::enumText(value, kChatPlacementOverrideRawValues); }
json::Value encode(WorkspaceDefaultPlacement value) {
  return json::enumText(value, kWorkspaceDefaultPlacementRawValues);
}

json::Value encode(const ChatPlacementState::ActiveTurn& t) {
  return json::Object{{"turnId", t.turnId}, {"runner", encode(t.runner)}, {"status", t.status}};
}

json::Value encode(const ChatPlacementState& s) {
  json::Object o{{"conversationId", s.conversationId},
                 {"override", encode(s.override)},
                 {"effective", encode(s.effective)},
                 {"version", s.version}};
  // All three optional fields use encodeValue because they hold enums or a struct that need their
  // own encode, not raw text.
  json::putOptional(o, "pendingOverride", s.pendingOverride, encodeValue);
  json::putOptional(o, "workspaceDefault", s.workspaceDefault, encodeValue);
  json::putOptional(o, "activeTurn", s.activeTurn, encodeValue);
  return o;
}

namespace {

// The "result" strings in these four overloads are the tags that decodeChatPlacementResponse
// compares against.
json::Object encodePayload(const ChatPlacementResponse::Applied& a) {
  return {{"result", "applied"}, {"state", encode(a.state)}};
}
json::Object encodePayload(const ChatPlacementResponse::Accepted& a) {
  return {{"result", "accepted"}, {"state", encode(a.state)}};
}
json::Object encodePayload(const ChatPlacementResponse::Blocked& b) {
  // Blocked is the only case that adds fields beyond the state: the wait reason and a message.
  return {{"result", "blocked"}, {"blocker", encode(b.blocker)}, {"message", b.message}, {"state", encode(b.state)}};
}
json::Object encodePayload(const ChatPlacementResponse::Conflict& c) {
  return {{"result", "conflict"}, {"state", encode(c.state)}};
}

}  // namespace

json::Value encode(const ChatPlacementResponse& r) {
  // The visit picks the encodePayload overload that matches the active alternative, and the result
  // is wrapped as a json::Value.
  return std::visit([](const auto& payload) { return json::Value(encodePayload(payload)); }, r.value);
}

InputRequestItem decodeInputRequestItem(const json::Node& n) {
  return InputRequestItem{n["runId"].string(), n["inputRequestId"].string(), n["runTitle"].string(),
                          n["workspaceName"].string(), decodeCapturePurpose(n["purpose"])};
}

InputRequestList decodeInputRequestList(const json::Node& n) {
  return InputRequestList{n["requests"].arrayOf(decodeInputRequestItem)};
}

CaptureGrantRequest decodeCaptureGrantRequest(const json::Node& n) {
  // Fields are filled by position, so this order has to follow the member order of
  // CaptureGrantRequest; the four optional strings share a type, so swapping two members would
  // compile and silently mix them up.
  return CaptureGrantRequest{n["runId"].string(),
                             n["inputRequestId"].string(),
                             decodeAdapterRef(n["adapter"]),
                             n.optional("kind", decodeCaptureKind).value_or(CaptureKind::chromeTab),
                             n.optional("sourceLabel", decodeString),
                             n.optional("origin", decodeString),
                             n.optional("path", decodeString),
                             n.optional("documentBinding", decodeString),
                             n["contentHash"].string(),
                             n["destinations"].arrayOf(decodeDestination),
                             decodeCapturePurpose(n["purpose"])};
}

CaptureGrantResponse decodeCaptureGrantResponse(const json::Node& n) {
  return CaptureGrantResponse{n["captureGrantId"].string(), n["captureProof"].string(), n["expiresAt"].string()};
}

ChatPlacementOverride decodeChatPlacementOverride(const json::Node& n) {
  return json::decodeEnum(n, kChatPlacementOverrideRawValues);
}
WorkspaceDefaultPlacement decodeWorkspaceDefaultPlacement(const json::Node& n) {
  return json::decodeEnum(n, kWorkspaceDefaultPlacementRawValues);
}

ChatPlacementState::ActiveTurn decodeChatPlacementStateActiveTurn(const json::Node& n) {
  return ChatPlacementState::ActiveTurn{n["turnId"].string(), decodeRunnerKind(n["runner"]), n["status"].string()};
}

ChatPlacementState decodeChatPlacementState(const json::Node& n) {
  // The same decoder reads both "override", which must be present, and the optional
  // "pendingOverride"; "effective" is a RunnerKind, not a placement value.
  return ChatPlacementState{n["conversationId"].string(),
                            decodeChatPlacementOverride(n["override"]),
                            n.optional("pendingOverride", decodeChatPlacementOverride),
                            n.optional("workspaceDefault", decodeWorkspaceDefaultPlacement),
                            decodeRunnerKind(n["effective"]),
                            n.optional("activeTurn", decodeChatPlacementStateActiveTurn),
                            n["version"].int64()};
}

ChatPlacementResponse decodeChatPlacementResponse(const json::Node& n) {
  ChatPlacementState state = decodeChatPlacementState(n["state"]);
  // The node is kept, not only its text, so that an unknown tag is reported against the "result"
  // node itself.
  const json::Node resultNode = n["result"];
  const std::string result = resultNode.string();
  if (result == "applied") return {ChatPlacementResponse::Applied{std::move(state)}};
  if (result == "accepted") return {ChatPlacementResponse::Accepted{std::move(state)}};
  if (result == "conflict") return {ChatPlacementResponse::Conflict{std::move(state)}};
  // Only this case reads more keys. For example, a body with "result": "blocked" must also carry
  // "blocker" and "message" next to "state", while "applied" needs just "state".
  if (result == "blocked") {
    WaitReason blocker = decodeWaitReason(n["blocker"]);
    std::string message = n["message"].string();
    return {ChatPlacementResponse::Blocked{blocker, std::move(message), std::move(state)}};
  }
  resultNode.fail(json::DecodeError::Kind::dataCorrupted, "unknown placement result \"" + result + "\"");
}

}  // namespace bv
