/*
 * Converts the claim operation's records between their structs and JSON. Each encode builds a
 * json::Object with fixed camel-case keys, and each decode reads the same keys back from a
 * json::Node. Optional members go out through putOptional and come back through Node::optional, so
 * an unset value is simply absent from the wire. ClaimResponse holds a variant: ResultEncoder
 * writes the "result" tag and that case's fields, and decodeClaimResponse rebuilds the case from
 * the tag. serverPaused is written after the case fields and read as false when absent.
 */
#include "api/records/claim_records.h"

#include "core/json/codec.h"

namespace bv {
namespace {

// The only reason text an expired answer carries. The encoder always writes it, and the decoder
// rejects any other text under the expired tag.
constexpr std::string_view kExpiredReason = "capture_expired";

// Visitor over ClaimResponse::result that writes into an object it borrows, so it must not outlive
// `out`. std::visit needs an operator for every alternative, so a new response case without one
// here fails to compile.
struct ResultEncoder {
  json::Object& out;
  void operator()(const ClaimResponse::Claimed& c) const {
    out.emplace("result", "claimed");
    out.emplace("claim", encode(c.claim));
  }
  void operator()(const ClaimResponse::Idle& c) const {
    out.emplace("result", "idle");
    out.emplace("retryAfterSeconds", c.retryAfterSeconds);
  }
  void operator()(const ClaimResponse::Wait& c) const {
    out.emplace("result", "wait");
    out.emplace("reason", encode(c.reason));
    out.emplace("retryAfterSeconds", c.retryAfterSeconds);
  }
  // Expired has no fields of its own. The constant reason is written so that the decoder's check
  // at the expired tag passes on a round trip.
  void operator()(const ClaimResponse::Expired&) const {
    out.emplace("result", "expired");
    out.emplace("reason", kExpiredReason);
  }
  void operator()(const ClaimResponse::UpgradeRequired& c) const {
    out.emplace("result", "upgrade_required");
    out.emplace("minProtocolVersion", c.minProtocolVersion);
  }
};

}  // namespace

json::Value encode(const SupportedStep& s) {
  return json::Object{{"stepKind", encode(s.stepKind)}, {"stepVersion", s.stepVersion}};
}

json::Value encode(const ClaimRequest& r) {
  json::Object o{{"protocolVersion", r.protocolVersion},
                 {"appVersion", r.appVersion},
                 {"supportedSteps", json::arrayOf(r.supportedSteps, [](const auto& s) { return encode(s); })}};
  // An unset capture or power leaves its key out entirely rather than writing null.
  json::putOptional(o, "capture", r.capture, [](const ClaimCapture& c) { return encode(c); });
  json::putOptional(o, "power", r.power, [](const DevicePowerState& p) { return encode(p); });
  return o;
}

json::Value encode(const InputRef& r) {
  json::Object o{{"kind", encode(r.kind)}, {"id", r.id}};
  json::putOptional(o, "hash", r.hash);
  return o;
}

json::Value encode(const ClaimDescriptor& d) {
  return json::Object{{"runId", d.runId},
                      {"workerId", d.workerId},
                      {"stepId", d.stepId},
                      {"attemptId", d.attemptId},
                      {"generation", d.generation},
                      {"leaseExpiresAt", d.leaseExpiresAt},
                      {"workerRevision", d.workerRevision},
                      {"stepKind", encode(d.stepKind)},
                      {"stepVersion", d.stepVersion},
                      {"inputRefs", json::arrayOf(d.inputRefs, [](const auto& i) { return encode(i); })}};
}

json::Value encode(const ClaimResponse& r) {
  json::Object o;
  // The case fields come first and serverPaused after, so every answer carries the flag whichever
  // case it holds.
  std::visit(ResultEncoder{o}, r.result);
  o.emplace("serverPaused", r.serverPaused);
  return o;
}

SupportedStep decodeSupportedStep(const json::Node& n) {
  return SupportedStep{decodeStepKind(n["stepKind"]), n["stepVersion"].int64()};
}

ClaimRequest decodeClaimRequest(const json::Node& n) {
  // Positional aggregate initialization, so the reads must stay in ClaimRequest's member order.
  return ClaimRequest{n["protocolVersion"].int64(), n["appVersion"].string(),
                      n["supportedSteps"].arrayOf(decodeSupportedStep), n.optional("capture", decodeClaimCapture),
                      n.optional("power", decodeDevicePowerState)};
}

InputRef decodeInputRef(const json::Node& n) {
  // An absent "hash" key gives a reference with no hash.
  return InputRef{decodeInputRefKind(n["kind"]), n["id"].string(),
                  n.optional("hash", [](const json::Node& v) { return v.string(); })};
}

ClaimDescriptor decodeClaimDescriptor(const json::Node& n) {
  // Positional initialization must follow ClaimDescriptor's declaration order. Swapping two of the
  // string reads would still compile but would put ids in the wrong fields.
  return ClaimDescriptor{n["runId"].string(),         n["workerId"].string(),
                         n["stepId"].string(),        n["attemptId"].string(),
                         n["generation"].int64(),     n["leaseExpiresAt"].string(),
                         n["workerRevision"].int64(), decodeStepKind(n["stepKind"]),
                         n["stepVersion"].int64(),    n["inputRefs"].arrayOf(decodeInputRef)};
}

// Example: {"result":"idle","retryAfterSeconds":30} gives Idle{30} with serverPaused false,
// because the flag is absent.
ClaimResponse decodeClaimResponse(const json::Node& n) {
  const json::Node tagNode = n["result"];
  const std::string tag = tagNode.string();
  // Read before the tag is looked at, so a malformed flag fails every case.
  const bool serverPaused = n.optional("serverPaused", [](const json::Node& v) { return v.boolean(); }).value_or(false);

  if (tag == "claimed") return {ClaimResponse::Claimed{decodeClaimDescriptor(n["claim"])}, serverPaused};
  if (tag == "idle") return {ClaimResponse::Idle{n["retryAfterSeconds"].int64()}, serverPaused};
  if (tag == "wait") {
    return {ClaimResponse::Wait{decodeWaitReason(n["reason"]), n["retryAfterSeconds"].int64()}, serverPaused};
  }
  if (tag == "expired") {
    const json::Node reasonNode = n["reason"];
    // Even under the right tag, any reason other than the constant is treated as corrupt data.
    if (reasonNode.string() != kExpiredReason) {
      reasonNode.fail(json::DecodeError::Kind::dataCorrupted, "unknown expired reason");
    }
    return {ClaimResponse::Expired{}, serverPaused};
  }
  if (tag == "upgrade_required") {
    return {ClaimResponse::UpgradeRequired{n["minProtocolVersion"].int64()}, serverPaused};
  }
  // Any other tag, such as "paused", is reported on the tag node, with the tag text quoted in the
  // message.
  tagNode.fail(json::DecodeError::Kind::dataCorrupted, "unknown claim result \"" + tag + "\"");
}

}  // namespace bv
