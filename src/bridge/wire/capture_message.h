#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/node.h"
#include "core/json/value.h"

namespace bv {

enum class BridgeMetricUnit { count, usd, percent, ratio, seconds };

inline constexpr std::pair<std::string_view, BridgeMetricUnit> kBridgeMetricUnitRawValues[] = {
    {"count", BridgeMetricUnit::count}, {"usd", BridgeMetricUnit::usd},         {"percent", BridgeMetricUnit::percent},
    {"ratio", BridgeMetricUnit::ratio}, {"seconds", BridgeMetricUnit::seconds},
};

// Where the user allows captured data to go.
enum class BridgeDestination { localProcessing, workspace, modelProvider, cloudRunner };

inline constexpr std::pair<std::string_view, BridgeDestination> kBridgeDestinationRawValues[] = {
    {"local_processing", BridgeDestination::localProcessing},
    {"workspace", BridgeDestination::workspace},
    {"model_provider", BridgeDestination::modelProvider},
    {"cloud_runner", BridgeDestination::cloudRunner},
};

std::string_view rawValue(BridgeMetricUnit unit);
std::string_view rawValue(BridgeDestination destination);
// Nothing for any text outside the raw values (exact comparison).
std::optional<BridgeMetricUnit> bridgeMetricUnitFromRawValue(std::string_view text);
std::optional<BridgeDestination> bridgeDestinationFromRawValue(std::string_view text);

// The browser-side adapter that read the dashboard.
struct BridgeAdapterRef {
  std::string id;
  std::int64_t version = 0;
  bool operator==(const BridgeAdapterRef&) const = default;
};

// The captured tab.
struct BridgePage {
  std::string origin;
  std::string path;
  std::string title;
  std::int64_t tabId = 0;
  std::int64_t frameId = 0;
  std::string documentId;
  bool operator==(const BridgePage&) const = default;
};

// A reference value shown beside a metric, such as last period's figure.
struct BridgeComparison {
  double value = 0;
  std::string label;
  bool operator==(const BridgeComparison&) const = default;
};

struct BridgeMetric {
  std::string key;
  std::string label;
  double value = 0;
  // Kept as text so that an unknown unit reaches validation and gets its own message.
  std::string unit;
  std::string observedAt;
  std::optional<BridgeComparison> comparison;
  bool operator==(const BridgeMetric&) const = default;

  // Throws BridgeValidationError::invalid on the first broken rule.
  void validate() const;
};

// One browser capture as the extension sends it.
struct BridgeCaptureMessage {
  static constexpr std::string_view messageType = "brivanta.capture.v1";
  static constexpr std::string_view purposeValue = "weekly_review.metrics";

  std::string type;
  std::string requestId;
  BridgeAdapterRef adapter;
  BridgePage page;
  std::string capturedAt;
  std::vector<BridgeMetric> fields;
  // Plain texts, so an unknown destination survives decoding and is reported by validation.
  std::vector<std::string> destinations;
  std::string purpose;
  bool operator==(const BridgeCaptureMessage&) const = default;

  // Throws BridgeValidationError::invalid on the first broken rule.
  void validate() const;

  // The one entry point for received bytes: size, JSON, then validation.
  // Throws BridgeValidationError.
  static BridgeCaptureMessage decodeValidated(std::string_view data);
};

json::Value encode(const BridgeAdapterRef& adapter);
json::Value encode(const BridgePage& page);
json::Value encode(const BridgeComparison& comparison);
json::Value encode(const BridgeMetric& metric);
json::Value encode(const BridgeCaptureMessage& message);

// Decoders read members in declaration order, so the first problem reported is
// the first one a reader of the text meets. Throw json::DecodeError.
BridgeAdapterRef decodeBridgeAdapterRef(const json::Node& n);
BridgePage decodeBridgePage(const json::Node& n);
BridgeComparison decodeBridgeComparison(const json::Node& n);
BridgeMetric decodeBridgeMetric(const json::Node& n);
BridgeCaptureMessage decodeBridgeCaptureMessage(const json::Node& n);

}  // namespace bv
