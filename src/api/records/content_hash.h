#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/records/normalized_metric.h"

namespace bv {

// What the content hash reads of one metric. The views borrow from the metric
// they were made from, which must outlive the call.
struct ContentHashLine {
  std::string_view key;
  std::string_view unit;  // the unit's raw value, e.g. "usd"
  double value = 0;
  std::string_view observedAt;
  std::optional<double> comparison;  // the comparison's value; its label is not hashed
  std::string_view label;
};

// One identity for a set of dashboard metrics: the SHA-256 of their canonical
// text. Pure functions, safe on any thread.
namespace ContentHash {

// One line per metric, sorted by key bytes (stable), six TAB-separated fields,
// every line ending in LF. An empty list gives the empty text.
std::string canonicalMetrics(std::vector<ContentHashLine> lines);

// The same over any list of metrics, read through `toLine`, which takes each
// metric by reference (the lines borrow from it). The list is not changed.
template <class Metrics, class ToLine>
std::string canonicalMetrics(const Metrics& metrics, ToLine&& toLine) {
  std::vector<ContentHashLine> lines;
  for (const auto& metric : metrics) lines.push_back(toLine(metric));
  return canonicalMetrics(std::move(lines));
}

// The form callers use: the capture's validated metrics.
std::string canonicalMetrics(const std::vector<NormalizedMetric>& metrics);

// "%.6f" of the C locale (exact value, ties to even), trailing zeros and a
// trailing period removed, "-0" made "0".
std::string canonicalNumber(double value);

// Lower-case hexadecimal SHA-256 digest of the bytes.
std::string sha256Hex(std::string_view bytes);

}  // namespace ContentHash

}  // namespace bv
