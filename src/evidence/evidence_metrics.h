#pragma once

#include <cstddef>
#include <vector>

#include "api/records/normalized_metric.h"
#include "evidence/evidence_field.h"

namespace bv {

// The reviewed rows that can be submitted, and what was left out.
struct EvidenceMetricSelection {
  std::vector<NormalizedMetric> metrics;
  // Rows with a good label and value whose unit is empty or not one of
  // "count", "usd", "percent", "ratio", "seconds".
  std::size_t leftOutForUnit = 0;
  bool operator==(const EvidenceMetricSelection&) const = default;
};

// Walks the rows in order and keeps those with a label (trimmed, 1 to 80
// characters, no tab or line feed), a value that reads wholly as a finite
// number below 1e15 in magnitude (grouping commas removed) and a known unit.
// Keys come from the labels, made unique with "_2", "_3", … within 48
// characters. Pure.
EvidenceMetricSelection selectEvidenceMetrics(const std::vector<EvidenceField>& fields);

}  // namespace bv
