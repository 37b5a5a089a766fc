#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/records/normalized_metric.h"
#include "evidence/evidence_field.h"
#include "runner/metric_number.h"

namespace bv {

// The reviewed rows that can be submitted, and what was left out.
struct EvidenceMetricSelection {
  std::vector<NormalizedMetric> metrics;
  // Rows with a good label and value whose unit is empty or not one of
  // "count", "usd", "percent", "ratio", "seconds".
  std::size_t leftOutForUnit = 0;
  // The labels of rows that are not sent: no value (its number could not
  // be read, or was cleared), no known unit, a value that is not a number,
  // or one that reads two ways and was not checked. Rows without a label
  // have no name to list.
  std::vector<std::string> leftBehind;
  bool operator==(const EvidenceMetricSelection&) const = default;
};

// Why a reviewed row cannot be sent as it stands.
enum class RowProblem { none, label, noValue, notANumber, unitNeeded, checkNumber };

struct CheckedRow {
  RowProblem problem = RowProblem::none;
  // With no problem: the metric, its key not made yet.
  std::optional<NormalizedMetric> metric;
};

namespace evidence_row_texts {
inline constexpr const char* kUnitNeeded = "unit needed";
inline constexpr const char* kNotANumber = "not a number";
inline constexpr const char* kLabel = "name needed";
inline constexpr const char* kCheckNumber = "check this number";
inline constexpr const char* kNumberNeeded = "number needed";
}  // namespace evidence_row_texts

// A unit as typed or read: a MetricUnit raw value in any case ("USD",
// "Percent"), "%", or a word metric_number::unitNamed knows ("Prozent",
// "Sekunden", "seg."), with white space around it.
std::optional<MetricUnit> evidenceUnit(std::string_view unit);

// One row as the review checks it (see selectEvidenceMetrics).
CheckedRow checkEvidenceRow(const EvidenceField& field, metric_number::DecimalMark mark);

// What the review shows beside a row before Confirm; none for a row that
// will be sent.
std::optional<std::string> rowProblemText(const EvidenceField& field, metric_number::DecimalMark mark);

// Walks the rows in order and keeps those with a label (plain text as
// plainEvidenceText makes it, trimmed, 1 to 80 characters), a value that
// reads wholly as a finite number below 1e15 in magnitude in the user's
// convention `mark` (as metric_number::readValue reads a cell: "12,5 %"
// means percent unless the row names another unit), no other reading left
// to check, and a known unit.
// Keys come from the labels, made unique with "_2", "_3", … within 48
// characters. Pure.
EvidenceMetricSelection selectEvidenceMetrics(const std::vector<EvidenceField>& fields,
                                              metric_number::DecimalMark mark);

}  // namespace bv
