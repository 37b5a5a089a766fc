/*
 * Maps capture kinds and purposes to and from their raw texts through their tables, and codes a
 * capture claim as an object of three string ids.
 */
#include "api/records/claim_capture.h"

namespace bv {
// An unknown text gives none here rather than a value; the lookup is exact, so "Chrome_tab" gives
// none too.
std::optional<CaptureKind> captureKindFromRawValue(std::string_view text) {
  return fromRawValue(text, kCaptureKindRawValues);
}

std::optional<CapturePurpose> capturePurposeFromRawValue(std::string_view text) {
  return fromRawValue(text, kCapturePurposeRawValues);
}

json::Value encode(CaptureKind kind) { return json::enumText(kind, kCaptureKindRawValues); }
json::Value encode(CapturePurpose purpose) { return json::enumText(purpose, kCapturePurposeRawValues); }

CaptureKind decodeCaptureKind(const json::Node& n) { return json::decodeEnum(n, kCaptureKindRawValues); }
CapturePurpose decodeCapturePurpose(const json::Node& n) { return json::decodeEnum(n, kCapturePurposeRawValues); }

// The keys written here are the ones decodeClaimCapture reads back.
json::Value encode(const ClaimCapture& c) {
  return json::Object{{"runId", c.runId}, {"inputRequestId", c.inputRequestId}, {"captureGrantId", c.captureGrantId}};
}

ClaimCapture decodeClaimCapture(const json::Node& n) {
  return ClaimCapture{n["runId"].string(), n["inputRequestId"].string(), n["captureGrantId"].string()};
}

}  // namespace bv
