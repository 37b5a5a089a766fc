#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/json/node.h"
#include "core/json/value.h"

namespace bv {

enum class MetricUnit { count, usd, percent, ratio, seconds };

inline constexpr std::pair<std::string_view, MetricUnit> kMetricUnitRawValues[] = {
    {"count", MetricUnit::count}, {"usd", MetricUnit::usd},         {"percent", MetricUnit::percent},
    {"ratio", MetricUnit::ratio}, {"seconds", MetricUnit::seconds},
};
inline json::Value encode(MetricUnit v) { return json::enumText(v, kMetricUnitRawValues); }
inline MetricUnit decodeMetricUnit(const json::Node& n) { return json::decodeEnum(n, kMetricUnitRawValues); }

// A reference value shown beside a metric on the dashboard.
struct MetricComparison {
  double value = 0;
  std::string label;
  bool operator==(const MetricComparison&) const = default;
};

// One dashboard metric in the system's own form. Values must be finite to be written.
struct NormalizedMetric {
  std::string key;
  std::string label;
  double value = 0;
  MetricUnit unit = MetricUnit::count;
  std::string observedAt;
  std::optional<MetricComparison> comparison;
  bool operator==(const NormalizedMetric&) const = default;
};

json::Value encode(const MetricComparison& c);
json::Value encode(const NormalizedMetric& m);
MetricComparison decodeMetricComparison(const json::Node& n);
NormalizedMetric decodeNormalizedMetric(const json::Node& n);

}  // namespace bv
