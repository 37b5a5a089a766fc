#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "numbers/metric_number.h"

// Digits as people group them ("1,234.5", "1.234,5", "1 234", "1'234"),
// read in either convention.
namespace bv::metric_number {

// How far the digits from `i` go with what may stand between them: one
// "," or "." or one group separator, each before a digit. Which convention
// they are written in is told later. Two marks before a digit ("1,,000")
// are malformed.
struct Numeral {
  std::size_t end = 0;
  bool malformed = false;
};

Numeral numeralAt(std::string_view text, std::size_t i);

// The numeral in the user's convention when it fits it, else in the other;
// also what it means in the other when that differs. None when it fits
// neither or is not finite.
std::optional<Reading> readNumeral(std::string_view numeral, bool negative, std::string_view exponent,
                                   DecimalMark mark);

}  // namespace bv::metric_number
