#include "evidence/evidence_metrics.h"

#include <cmath>
#include <set>
#include <string>

#include "core/json/enum_table.h"
#include "core/text/case.h"
#include "core/text/graphemes.h"
#include "core/text/trim.h"
#include "evidence/local_evidence_parser.h"
#include "numbers/metric_number.h"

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

// Whether a value is a bare number, which a section's scale applies to: no
// scale, time or percentage of its own; a currency sign is the section's
// own ("4,7 $" under "($M)").
bool takesSectionScale(const metric_number::Found& value) {
  return value.factor == 1 && !value.scaleUnsure && (value.unit.empty() || value.unit == "usd");
}

}  // namespace

std::optional<MetricUnit> evidenceUnit(std::string_view unit) {
  const std::string folded = text::lowercased(text::trimWhitespace(unit));
  if (const auto named = metric_number::unitNamed(folded); !named.empty())
    return fromRawValue(named, kMetricUnitRawValues);
  return fromRawValue(folded, kMetricUnitRawValues);
}

std::optional<UnitMeaning> unitMeaning(std::string_view unit) {
  if (const auto known = evidenceUnit(unit)) return UnitMeaning{known, "", 1, false};
  const auto read = metric_number::readUnit(unit);
  if (!read) return std::nullopt;
  UnitMeaning out;
  if (!read->unit.empty()) {
    out.unit = fromRawValue(read->unit, kMetricUnitRawValues);
  } else {
    out.currency = read->unitWritten;
  }
  out.factor = read->factor;
  out.scaleUnsure = read->scaleUnsure;
  return out;
}

std::optional<std::string> unitDisagreement(const metric_number::Found& value, std::string_view unit) {
  const std::string unitText = text::trimWhitespace(plainEvidenceText(unit));
  if (value.unitWritten.empty() || unitText.empty()) return std::nullopt;
  const auto meaning = unitMeaning(unitText);
  const std::optional<MetricUnit> own =
      value.unit.empty() ? std::nullopt : fromRawValue(value.unit, kMetricUnitRawValues);
  // A scale alone ("Tsd.") names no unit to disagree with; two currencies
  // the app does not send agree as far as it can tell (the row needs a unit
  // either way).
  if (meaning && !meaning->unit && meaning->currency.empty()) return std::nullopt;
  if (meaning && meaning->unit == own) return std::nullopt;
  return "value in " + value.unitWritten + " but unit " + unitText;
}

std::optional<ScaledReading> scaledReading(const EvidenceField& field, metric_number::DecimalMark mark) {
  if (!field.scale) return std::nullopt;
  const auto file = metric_number::readGrouped(field.scale->fileValueText, mark);
  if (!file) return std::nullopt;
  const std::string valueText = text::trimWhitespace(plainEvidenceText(field.valueText));
  double written = file->value;
  if (!valueText.empty()) {
    const auto value = metric_number::readValue(valueText, mark);
    if (!value || !takesSectionScale(*value)) return std::nullopt;
    written = value->reading.value;
  }
  return ScaledReading{written, metric_number::shifted(written, field.scale->powerOfTen), written == file->value};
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
    out.problem = field.doubt ? RowProblem::checkNumber : RowProblem::noValue;
    if (field.doubt) out.text = *field.doubt;
    return out;
  }
  // A typed value is read as a file's cell is: "12,5 %", "$1,200", "3 Sek.".
  const auto value = metric_number::readValue(valueText, mark);
  if (!value) {
    out.problem = RowProblem::notANumber;
    return out;
  }
  const std::string unitText = text::trimWhitespace(plainEvidenceText(field.unit));
  if (auto clash = unitDisagreement(*value, unitText)) {
    out.problem = RowProblem::unitDisagrees;
    out.text = std::move(*clash);
    return out;
  }
  const auto meaning = unitMeaning(unitText);
  // The unit the value itself says is the row's; one it agrees with, or a
  // unit word beside a bare value, converts it ("5" beside "Minuten").
  std::optional<MetricUnit> unit = meaning ? meaning->unit : std::nullopt;
  if (!value->unit.empty()) unit = fromRawValue(value->unit, kMetricUnitRawValues);
  double factor = value->factor;
  // A time word of the value's own has converted it already ("5 s" beside
  // "Minuten" is 5 seconds).
  if (meaning && meaning->factor != 1 && value->unit != "seconds") {
    // Two scales ("1,2 Mio." beside "Tsd. \xE2\x82\xAC") are one too many to guess.
    if (factor != 1) {
      out.problem = RowProblem::checkNumber;
      return out;
    }
    factor *= meaning->factor;
  }
  if (field.otherReading || value->scaleUnsure || (meaning && meaning->scaleUnsure)) {
    out.problem = RowProblem::checkNumber;
    return out;
  }
  const double number = metric_number::scaled(value->reading.value, factor);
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
  const CheckedRow checked = checkEvidenceRow(field, mark);
  if (!checked.text.empty()) return checked.text;
  switch (checked.problem) {
    case RowProblem::checkNumber: return std::string(evidence_row_texts::kCheckNumber);
    case RowProblem::unitNeeded: return std::string(evidence_row_texts::kUnitNeeded);
    case RowProblem::notANumber: return std::string(evidence_row_texts::kNotANumber);
    case RowProblem::label: return std::string(evidence_row_texts::kLabel);
    case RowProblem::noValue: return std::string(evidence_row_texts::kNumberNeeded);
    case RowProblem::unitDisagrees:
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
