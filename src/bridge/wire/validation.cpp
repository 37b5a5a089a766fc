#include "bridge/wire/validation.h"

#include <algorithm>
#include <cmath>

#include "bridge/wire/bridge_limits.h"
#include "bridge/wire/capture_message.h"
#include "bridge/wire/validation_error.h"
#include "core/crypto/uuid.h"
#include "core/json/codec.h"
#include "core/net/url_parts.h"
#include "core/text/graphemes.h"
#include "core/text/regex.h"
#include "core/text/trim.h"
#include "core/time/iso8601.h"

namespace bv {
namespace {

constexpr size_t kMaxOriginLength = 200;
constexpr size_t kMaxPathLength = 200;
constexpr size_t kMaxTitleLength = 120;
constexpr size_t kMaxDocumentIdLength = 64;
constexpr size_t kMaxLabelLength = 80;
constexpr double kValueLimit = 1e15;

// The identifier and label rules are plain ASCII classes, checked byte by
// byte: a byte of a multi-byte character is never in them (and never one of
// the label's three excluded controls), so this agrees with matching code
// points and needs neither a regex engine nor Unicode data.
bool isLowerAlphanumeric(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// ^[a-z0-9_.-]{2,48}$
bool isAdapterId(std::string_view id) {
  return id.size() >= 2 && id.size() <= 48 &&
         std::ranges::all_of(id, [](char c) { return isLowerAlphanumeric(c) || c == '_' || c == '.' || c == '-'; });
}

// ^[a-z][a-z0-9_]{1,47}$
bool isMetricKey(std::string_view key) {
  return key.size() >= 2 && key.size() <= 48 && key.front() >= 'a' && key.front() <= 'z' &&
         std::ranges::all_of(key, [](char c) { return isLowerAlphanumeric(c) || c == '_'; });
}

// ^[^\t\n\r]+$
bool isSingleLine(std::string_view label) {
  return !label.empty() && label.find_first_of("\t\n\r") == std::string_view::npos;
}

// A text of at most `characters` bytes has at most as many characters, so
// only longer texts are counted.
bool hasAtMost(std::string_view text, size_t characters) {
  return text.size() <= characters || text::graphemeCount(text) <= characters;
}

// Whether `text` is the lower-case ASCII word `lower` in any letter case.
// Lower-casing by the Unicode rules gives the same answer for the words
// checked here: the only other character whose lower case is ASCII is the
// Kelvin sign ("k"), a letter none of them holds.
bool isCaselessly(std::string_view text, std::string_view lower) {
  return std::ranges::equal(text, lower,
                            [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
}

[[noreturn]] void fail(std::string message) { throw BridgeValidationError::invalid(std::move(message)); }

// The label rule, extended so that every label the bridge accepts is also
// accepted when the confirmed capture is checked again: there the label is
// read with spaces and tabs trimmed, and a label of nothing but spaces fails.
bool isValidMetricLabel(std::string_view label) {
  if (label.empty() || !hasAtMost(label, kMaxLabelLength) || !isSingleLine(label)) {
    return false;
  }
  const std::string trimmed = text::trimWhitespace(label);
  return !trimmed.empty() && hasAtMost(trimmed, kMaxLabelLength);
}

std::string describeDecodeError(const json::DecodeError& error) {
  const std::string path = json::describePath(error.path());
  switch (error.kind()) {
    case json::DecodeError::Kind::typeMismatch: return path.empty() ? "malformed JSON" : "invalid type at " + path;
    case json::DecodeError::Kind::valueNotFound:
      return "missing value at " + (path.empty() ? std::string("message") : path);
    case json::DecodeError::Kind::keyNotFound: return "missing field " + error.detail();
    case json::DecodeError::Kind::dataCorrupted: break;
  }
  return "malformed JSON";
}

}  // namespace

namespace BridgeValidation {

bool matches(std::string_view value, std::string_view pattern) { return text::Regex(pattern).fullMatch(value); }

bool isAllowedOrigin(std::string_view origin) {
  if (!hasAtMost(origin, kMaxOriginLength)) return false;
  const auto parts = splitURL(origin);
  if (!parts || !parts->scheme || !parts->host || parts->host->empty()) return false;
  if (parts->user || parts->password) return false;
  if (!parts->path.empty() && parts->path != "/") return false;
  if (parts->query || parts->fragment) return false;
  if (isCaselessly(*parts->scheme, "https")) return true;
  return isCaselessly(*parts->scheme, "http") && isCaselessly(*parts->host, "localhost");
}

// The reader takes exactly "dddd-dd-ddTdd:dd:dd", an optional "." and
// digits, then "Z" or "+dd:dd"/"-dd:dd", ASCII digits only, and also checks
// that the date and time exist.
bool isISO8601(std::string_view text) { return ISO8601Timestamp::date(text).has_value(); }

}  // namespace BridgeValidation

void BridgeMetric::validate() const {
  if (!isMetricKey(key)) fail("invalid metric key");
  if (!isValidMetricLabel(label)) fail("invalid metric label");
  if (!(std::isfinite(value) && value < kValueLimit && value > -kValueLimit)) fail("metric value out of range");
  if (!bridgeMetricUnitFromRawValue(unit)) fail("invalid metric unit");
  if (!BridgeValidation::isISO8601(observedAt)) fail("invalid observedAt");
  if (comparison) {
    if (!std::isfinite(comparison->value)) fail("invalid comparison value");
    // Empty labels are refused as well, as the check of the confirmed capture refuses them.
    if (comparison->label.empty() || !hasAtMost(comparison->label, kMaxLabelLength)) {
      fail("invalid comparison label");
    }
  }
}

void BridgeCaptureMessage::validate() const {
  if (type != messageType) fail("invalid message type");
  if (!isUUID(requestId)) fail("requestId must be a UUID");
  if (!isAdapterId(adapter.id)) fail("invalid adapter id");
  if (adapter.version < 1) fail("invalid adapter version");
  if (!BridgeValidation::isAllowedOrigin(page.origin)) fail("unsupported page origin");
  if (!page.path.starts_with('/') || !hasAtMost(page.path, kMaxPathLength)) fail("invalid page path");
  if (page.path.find_first_of("?#") != std::string::npos) fail("page path must not include query or fragment");
  if (!hasAtMost(page.title, kMaxTitleLength)) fail("invalid page title");
  if (page.frameId != 0) fail("frameId must be 0");
  if (!hasAtMost(page.documentId, kMaxDocumentIdLength)) fail("invalid documentId");
  if (fields.empty() || fields.size() > BridgeLimits::maxFields) fail("expected 1–24 fields");
  for (const BridgeMetric& metric : fields) metric.validate();
  if (destinations.empty()) fail("destinations must not be empty");
  for (const std::string& destination : destinations) {
    if (!bridgeDestinationFromRawValue(destination)) fail("invalid destination");
  }
  const auto local = rawValue(BridgeDestination::localProcessing);
  if (std::find(destinations.begin(), destinations.end(), local) == destinations.end()) {
    fail("destinations must include local_processing");
  }
  if (purpose != purposeValue) fail("purpose must be weekly_review.metrics");
  if (!BridgeValidation::isISO8601(capturedAt)) fail("invalid capturedAt");
}

BridgeCaptureMessage BridgeCaptureMessage::decodeValidated(std::string_view data) {
  if (data.empty()) throw BridgeValidationError::invalid("empty message");
  if (data.size() > BridgeLimits::maxEvidenceBytes) throw BridgeValidationError::tooLarge(data.size());
  BridgeCaptureMessage message;
  try {
    message = json::decodeText(data, decodeBridgeCaptureMessage);
  } catch (const json::DecodeError& error) {
    throw BridgeValidationError::decoding(describeDecodeError(error));
  }
  message.validate();
  return message;
}

}  // namespace bv
