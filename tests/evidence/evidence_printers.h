/*
 * googletest prints an EvidenceField through this overload when a comparison fails. The optional
 * reading, doubt, file text and section scale are printed only when set, and each offered choice
 * is added after them.
 */
#pragma once

#include <ostream>
#include <string>

#include "evidence/evidence_field.h"

namespace bv {

// Readable rows in test failures.
inline void PrintTo(const EvidenceField& f, std::ostream* os) {
  *os << "{label \"" << f.label << "\", value \"" << f.valueText << "\", unit \"" << f.unit << "\", at " << f.observedAt
      << (f.otherReading ? ", or \"" + *f.otherReading + "\"" : std::string())
      << (f.doubt ? ", asks \"" + *f.doubt + "\"" : std::string())
      << (f.sourceText ? ", file says \"" + *f.sourceText + "\"" : std::string())
      << (f.scale ? ", " + f.scale->fileValueText + " under \"" + f.scale->words + "\" (10^" +
                        std::to_string(f.scale->powerOfTen) + ")"
                  : std::string());
  // An offer prints its value, then its unit and column only when they are non-empty, so an offer
  // with neither prints as a bare number.
  for (const auto& choice : f.choices) {
    *os << ", offers " << choice.valueText << (choice.unit.empty() ? "" : " " + choice.unit)
        << (choice.column.empty() ? "" : " (" + choice.column + ")");
  }
  *os << "}";
}

}  // namespace bv
