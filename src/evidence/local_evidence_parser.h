#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "evidence/evidence_field.h"

// Turns raw text (recognised lines, PDF or text-file lines, comma-separated
// text) into candidate metric rows, and labels into metric keys. Pure; safe
// from any thread. Text it cannot read as a metric still becomes a row with
// an empty value, for the user to fill in on review.
namespace bv::LocalEvidenceParser {

// The most characters of a label.
inline constexpr std::size_t kMaxLabelCharacters = 80;
// The most characters of a metric key.
inline constexpr std::size_t kMaxKeyCharacters = 48;
// Values of this magnitude or more are refused.
inline constexpr double kValueLimit = 1e15;

// One row for every line that is not blank, in order. Without `observedAt`
// every row gets the current time (whole seconds, UTC).
std::vector<EvidenceField> fieldsFromLines(const std::vector<std::string>& lines,
                                           const std::optional<std::string>& observedAt = std::nullopt);

// Rows of comma-separated text, with or without a header row.
std::vector<EvidenceField> fieldsFromCSVText(std::string_view text,
                                             const std::optional<std::string>& observedAt = std::nullopt);

// The metric key of a label: lower-case letters, digits and single "_",
// starting with a letter, 2 to 48 characters.
std::string slugKey(std::string_view label);

// A value as text: whole values as integers ("1200", "-5"), others in their
// shortest round-trip form, with an exponent below 0.0001 ("5e-05").
std::string numberText(double value);

// A whole text read as a finite number ("1e3", "-5", "+2.5"); no "$", "%" or
// grouping commas. None when it does not read wholly or is not finite.
std::optional<double> readNumber(std::string_view text);

}  // namespace bv::LocalEvidenceParser
