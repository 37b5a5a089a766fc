// TODO(lead): delete with pending_record_types.h (see there).
#include "api/pending_record_types.h"

namespace bv {

// Enums travel as raw text from the table beside each type; enumText writes the entry for a case
// and decodeEnum maps text back through the same table, so both directions agree.
json::Value encode(StepKind kind) { return json::enumText(kind, kStepKindRawValues); }
json::Value encode(const Citation& c) {
  // These member names are the wire keys, and decodeCitation reads the same three, so renaming one
  // on either side breaks the round trip.
  return json::Object{{"id", c.id}, {"receiptId", c.receiptId}, {"label", c.label}};
}
json::Value encode(const AdapterRef& a) { return json::Object{{"id", a.id}, {"version", a.version}}; }
json::Value encode(Destination destination) { return json::enumText(destination, kDestinationRawValues); }
json::Value encode(CaptureKind kind) { return json::enumText(kind, kCaptureKindRawValues); }
json::Value encode(CapturePurpose purpose) { return json::enumText(purpose, kCapturePurposeRawValues); }

StepKind decodeStepKind(const json::Node& n) { return json::decodeEnum(n, kStepKindRawValues); }
Citation decodeCitation(const json::Node& n) {
  return Citation{n["id"].string(), n["receiptId"].string(), n["label"].string()};
}
// Reads the same two keys that encode writes; version goes through int64() to fill the
// std::int64_t field.
AdapterRef decodeAdapterRef(const json::Node& n) { return AdapterRef{n["id"].string(), n["version"].int64()}; }
Destination decodeDestination(const json::Node& n) { return json::decodeEnum(n, kDestinationRawValues); }
CaptureKind decodeCaptureKind(const json::Node& n) { return json::decodeEnum(n, kCaptureKindRawValues); }
CapturePurpose decodeCapturePurpose(const json::Node& n) { return json::decodeEnum(n, kCapturePurposeRawValues); }

}  // namespace bv
