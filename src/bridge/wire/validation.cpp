#include "bridge/wire/validation.h"

#include <algorithm>
#include <cmath>

#include "bridge/wire/bridge_limits.h"
#include "bridge/wire/capture_message.h"
#include "bridge/wire/validation_error.h"
#include "core/crypto/uuid.h"
#include "core/json/codec.h"
#include "core/net/url_parts.h"
#include "core/text/case.h"
#include "core/text/graphemes.h"
#include "core/text/regex.h"
#include "core/text/trim.h"
#include "core/time/iso8601.h"

namespace bv {
namespace {

constexpr std::string_view kAdapterIdPattern = "^[a-z0-9_.-]{2,48}$";
constexpr std::string_view kMetricKeyPattern = "^[a-z][a-z0-9_]{1,47}$";
constexpr std::string_view kLabelPattern = "^[^\\t\\n\\r]+$";
constexpr std::string_view kTimestampPattern =
    "^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(?:\\.\\d+)?(?:Z|[+-]\\d{2}:\\d{2})$";

constexpr size_t kMaxOriginLength = 200;
constexpr size_t kMaxPathLength = 200;
constexpr size_t kMaxTitleLength = 120;
constexpr size_t kMaxDocumentIdLength = 64;
constexpr size_t kMaxLabelLength = 80;
constexpr double kValueLimit = 1e15;

// ICU's "$" also matches before a final line terminator; a whole-text match
// keeps the anchors at the true ends of the text.
bool matchesCompiled(std::string_view value, const text::Regex& regex) { return regex.fullMatch(value); }

struct Patterns {
  text::Regex adapterId{kAdapterIdPattern};
  text::Regex metricKey{kMetricKeyPattern};
  text::Regex label{kLabelPattern};
  text::Regex timestamp{kTimestampPattern};
};

const Patterns& patterns() {
  static const Patterns compiled;
  return compiled;
}

bool hasAtMost(std::string_view text, size_t characters) { return text::graphemeCount(text) <= characters; }

[[noreturn]] void fail(std::string message) { throw BridgeValidationError::invalid(std::move(message)); }

// The label rule, extended so that every label the bridge accepts is also
// accepted when the confirmed capture is checked again: there the label is
// read with spaces and tabs trimmed, and a label of nothing but spaces fails.
bool isValidMetricLabel(std::string_view label) {
  if (label.empty() || !hasAtMost(label, kMaxLabelLength) || !matchesCompiled(label, patterns().label)) {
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

bool matches(std::string_view value, std::string_view pattern) { return matchesCompiled(value, text::Regex(pattern)); }

bool isAllowedOrigin(std::string_view origin) {
  if (!hasAtMost(origin, kMaxOriginLength)) return false;
  const auto parts = splitURL(origin);
  if (!parts || !parts->scheme || !parts->host || parts->host->empty()) return false;
  if (parts->user || parts->password) return false;
  if (!parts->path.empty() && parts->path != "/") return false;
  if (parts->query || parts->fragment) return false;
  const std::string scheme = text::lowercased(*parts->scheme);
  if (scheme == "https") return true;
  return scheme == "http" && text::lowercased(*parts->host) == "localhost";
}

bool isISO8601(std::string_view text) {
  return matchesCompiled(text, patterns().timestamp) && ISO8601Timestamp::date(text).has_value();
}

}  // namespace BridgeValidation

void BridgeMetric::validate() const {
  if (!matchesCompiled(key, patterns().metricKey)) fail("invalid metric key");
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
  if (!matchesCompiled(adapter.id, patterns().adapterId)) fail("invalid adapter id");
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
