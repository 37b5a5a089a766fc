#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "evidence/evidence_field.h"
#include "evidence/local_evidence_parser.h"
#include "numbers/metric_number.h"

// What the parser's tests build the rows they expect from.
namespace bv::parser_cases {

namespace P = LocalEvidenceParser;
using metric_number::DecimalMark;
inline constexpr auto kPeriod = DecimalMark::period;
inline constexpr auto kComma = DecimalMark::comma;
// The times the rows are observed at.
inline const std::string kAt = "2026-03-01T09:15:00Z";
inline const std::string kWhen = "2026-12-14T08:00:00Z";

inline const std::string kCheck = "check this number";

// A row that asks: what it says, no value, and why; `source`, what the
// file says where the label does not show it.
inline EvidenceField asking(const std::string& line, const std::string& unit = "",
                            std::optional<std::string> source = std::nullopt) {
  return EvidenceField{line, "", unit, kWhen, std::nullopt, kCheck, std::move(source)};
}

inline const std::string kSeveral = "several numbers: pick one";

// A row that asks which of its numbers is the value, offering each.
inline EvidenceField pickOne(const std::string& label, std::optional<std::string> source,
                             std::vector<ValueChoice> choices, const std::string& at = kWhen) {
  EvidenceField row{label, "", "", at, std::nullopt, kSeveral, std::move(source)};
  row.choices = std::move(choices);
  return row;
}

}  // namespace bv::parser_cases
