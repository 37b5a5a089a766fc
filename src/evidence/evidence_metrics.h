#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/records/normalized_metric.h"
#include "evidence/evidence_field.h"
#include "numbers/metric_number.h"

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
enum class RowProblem { none, label, noValue, notANumber, unitNeeded, checkNumber, unitDisagrees };

struct CheckedRow {
  RowProblem problem = RowProblem::none;
  // The words of a problem that has its own: what disagrees with the unit,
  // or why the reader left the value empty (EvidenceField::doubt).
  std::string text = {};
  // With no problem: the metric, its key not made yet.
  std::optional<NormalizedMetric> metric;
};

namespace evidence_row_texts {
inline constexpr const char* kUnitNeeded = "unit needed";
inline constexpr const char* kNotANumber = "not a number";
inline constexpr const char* kLabel = "name needed";
inline constexpr const char* kCheckNumber = "check this number";
inline constexpr const char* kNumberNeeded = "number needed";
// A table row with more cells than its table has columns: a separator may
// stand inside its number.
inline constexpr const char* kMoreCells = "more cells than the table has columns";
// A unit column holding digits: the number may have run into it.
inline constexpr const char* kDigitsInUnit = "digits in the unit column";
// A row whose cells (or line) hold several numbers: which is the value is
// the user's to say.
inline constexpr const char* kSeveralNumbers = "several numbers: pick one";
}  // namespace evidence_row_texts

// A unit as typed or read: a MetricUnit raw value in any case ("USD",
// "Percent"), "%", or a word metric_number::unitNamed knows ("Prozent",
// "Sekunden", "seg."), with white space around it.
std::optional<MetricUnit> evidenceUnit(std::string_view unit);

// What a unit cell or typed unit says: a unit the app sends, or a currency
// it does not ("\xE2\x82\xAC", "EUR"), and what values in it are multiplied by
// ("minutos" 60 seconds, "Mio. $" 1000000 usd, "ms" 0.001 seconds). None
// for text that names neither ("people", "").
struct UnitMeaning {
  std::optional<MetricUnit> unit;
  // A currency other than the dollar, as written.
  std::string currency;
  double factor = 1;
  // A scale that reads two ways ("billion"): values in it are not known.
  bool scaleUnsure = false;
};
std::optional<UnitMeaning> unitMeaning(std::string_view unit);

// What disagrees when a value names its own unit or currency ("12,5 %",
// "5 Minuten", "1.234,56 \xE2\x82\xAC") and the unit beside it names another
// ("USD", "count") or one the app does not know: "value in % but unit
// USD". None when they agree or either names none.
std::optional<std::string> unitDisagreement(const metric_number::Found& value, std::string_view unit);

// A row's number under the scale its section names: the number as written
// (typed, or the file's while none is typed) and what it is under the
// scale. None for a row without a scale, and for a typed value that names
// a scale, time or percentage of its own ("4,7 Mio.", "5 min"), which is
// read as it says.
struct ScaledReading {
  double written = 0;
  double scaled = 0;
  // Nothing typed, or the file's number typed again.
  bool fileNumber = false;
};
std::optional<ScaledReading> scaledReading(const EvidenceField& field, metric_number::DecimalMark mark);

// One row as the review checks it (see selectEvidenceMetrics).
CheckedRow checkEvidenceRow(const EvidenceField& field, metric_number::DecimalMark mark);

// What the review shows beside a row before Confirm; none for a row that
// will be sent.
std::optional<std::string> rowProblemText(const EvidenceField& field, metric_number::DecimalMark mark);

// Walks the rows in order and keeps those with a label (plain text as
// plainEvidenceText makes it, trimmed, 1 to 80 characters), a value that
// reads wholly as a finite number below 1e15 in magnitude in the user's
// convention `mark` (as metric_number::readValue reads a cell: "12,5 %"
// means percent; a unit the row names must agree with it), no other
// reading left to check, and a known unit (a scaled one converts the value:
// 5 "Minuten" is 300 seconds). What the value field shows is what is
// sent, also on a row under its section's scale.
// Keys come from the labels, made unique with "_2", "_3", … within 48
// characters. Pure.
EvidenceMetricSelection selectEvidenceMetrics(const std::vector<EvidenceField>& fields,
                                              metric_number::DecimalMark mark);

}  // namespace bv
