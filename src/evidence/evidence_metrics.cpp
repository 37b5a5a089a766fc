#include "evidence/evidence_metrics.h"

#include <cmath>
#include <set>
#include <string>

#include "core/json/enum_table.h"
#include "core/text/case.h"
#include "core/text/graphemes.h"
#include "core/text/trim.h"
#include "evidence/local_evidence_parser.h"
#include "runner/metric_number.h"

namespace bv {

namespace {

// The key, or the first free "<key>_<n>" that still fits in 48 characters:
// the numbered suffix is never the part that is cut.
std::string uniqueKey(const std::string& key, const std::set<std::string>& used) {
  if (!used.contains(key)) return key;
  for (std::size_t n = 2;; ++n) {
    const std::string suffix = "_" + std::to_string(n);
    const std::string candidate =
        key.substr(0, std::min(key.size(), LocalEvidenceParser::kMaxKeyCharacters - suffix.size())) + suffix;
    if (!used.contains(candidate)) return candidate;
  }
}

}  // namespace

std::optional<MetricUnit> evidenceUnit(std::string_view unit) {
  const std::string folded = text::lowercased(text::trimWhitespace(unit));
  if (const auto named = metric_number::unitNamed(folded); !named.empty())
    return fromRawValue(named, kMetricUnitRawValues);
  return fromRawValue(folded, kMetricUnitRawValues);
}

CheckedRow checkEvidenceRow(const EvidenceField& field, metric_number::DecimalMark mark) {
  CheckedRow out;
  // What is sent is what the row shows, without hidden characters.
  const std::string label = text::trimWhitespace(plainEvidenceText(field.label));
  if (label.empty() || text::graphemeCount(label) > LocalEvidenceParser::kMaxLabelCharacters) {
    out.problem = RowProblem::label;
    return out;
  }
  const std::string valueText = text::trimWhitespace(plainEvidenceText(field.valueText));
  if (valueText.empty()) {
    out.problem = RowProblem::noValue;
    return out;
  }
  // A typed value is read as a file's cell is: "12,5 %", "$1,200", "3 Sek.".
  const auto value = metric_number::readValue(valueText, mark);
  const std::string unitText = text::trimWhitespace(plainEvidenceText(field.unit));
  auto unit = evidenceUnit(unitText);
  bool fits = value.has_value();
  // The unit the value itself says is the row's, unless the row names another.
  if (value && !value->unit.empty()) {
    const auto own = evidenceUnit(value->unit);
    if (unitText.empty()) {
      unit = own;
    } else {
      fits = unit == own;
    }
  }
  if (!fits) {
    out.problem = RowProblem::notANumber;
    return out;
  }
  if (field.otherReading) {
    out.problem = RowProblem::checkNumber;
    return out;
  }
  const double number = value->reading.value * value->factor;
  if (!std::isfinite(number) || std::fabs(number) >= LocalEvidenceParser::kValueLimit) {
    out.problem = RowProblem::notANumber;
    return out;
  }
  if (!unit) {
    out.problem = RowProblem::unitNeeded;
    return out;
  }
  out.metric = NormalizedMetric{"", label, number, *unit, field.observedAt, std::nullopt};
  return out;
}

std::optional<std::string> rowProblemText(const EvidenceField& field, metric_number::DecimalMark mark) {
  switch (checkEvidenceRow(field, mark).problem) {
    case RowProblem::checkNumber: return std::string(evidence_row_texts::kCheckNumber);
    case RowProblem::unitNeeded: return std::string(evidence_row_texts::kUnitNeeded);
    case RowProblem::notANumber: return std::string(evidence_row_texts::kNotANumber);
    case RowProblem::label: return std::string(evidence_row_texts::kLabel);
    case RowProblem::noValue: return std::string(evidence_row_texts::kNumberNeeded);
    case RowProblem::none: return std::nullopt;
  }
  return std::nullopt;
}

EvidenceMetricSelection selectEvidenceMetrics(const std::vector<EvidenceField>& fields,
                                              metric_number::DecimalMark mark) {
  EvidenceMetricSelection out;
  std::set<std::string> used;
  for (const auto& field : fields) {
    auto checked = checkEvidenceRow(field, mark);
    if (!checked.metric) {
      // A row with a name is never left out unnamed, also one whose number
      // could not be read.
      if (checked.problem != RowProblem::label) {
        out.leftBehind.push_back(text::trimWhitespace(plainEvidenceText(field.label)));
      }
      if (checked.problem == RowProblem::unitNeeded) ++out.leftOutForUnit;
      continue;
    }
    std::string key = uniqueKey(LocalEvidenceParser::slugKey(checked.metric->label), used);
    used.insert(key);
    checked.metric->key = std::move(key);
    out.metrics.push_back(std::move(*checked.metric));
  }
  return out;
}

}  // namespace bv
