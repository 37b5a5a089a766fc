/*
 * Converts dashboard metrics and their optional comparison values to and from JSON. A metric's
 * value is written and read as a JSON number, and its unit goes through the enum table in the
 * header. The comparison is written only through putOptional and is read back with optional.
 */
#include "api/records/normalized_metric.h"

#include "core/json/codec.h"

namespace bv {

json::Value encode(const MetricComparison& c) { return json::Object{{"value", c.value}, {"label", c.label}}; }

json::Value encode(const NormalizedMetric& m) {
  json::Object o{
      {"key", m.key}, {"label", m.label}, {"value", m.value}, {"unit", encode(m.unit)}, {"observedAt", m.observedAt}};
  // A lambda is used here because putOptional needs a callable, and encode is an overload set that
  // cannot be passed by name.
  json::putOptional(o, "comparison", m.comparison, [](const MetricComparison& c) { return encode(c); });
  return o;
}

MetricComparison decodeMetricComparison(const json::Node& n) {
  return MetricComparison{n["value"].number(), n["label"].string()};
}

NormalizedMetric decodeNormalizedMetric(const json::Node& n) {
  return NormalizedMetric{n["key"].string(),        n["label"].string(),
                          n["value"].number(),      decodeMetricUnit(n["unit"]),
                          n["observedAt"].string(), n.optional("comparison", decodeMetricComparison)};
}

}  // namespace bv
