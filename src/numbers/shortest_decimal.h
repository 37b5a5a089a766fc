#pragma once

#include <optional>
#include <string>

// A double's shortest decimal, the digits a person wrote for it: what
// scaling and writing numbers work on, so neither leaves the decimal digits.
namespace bv::metric_number {

// Digits (most significant first, no leading zero but for 0 itself), and
// the power of ten of the last one: 0.35 is 35 × 10^-2.
struct Decimal {
  std::string digits;
  int exponent = 0;
  bool negative = false;
};

// None for a value that is not finite.
std::optional<Decimal> decimalOf(double value);

}  // namespace bv::metric_number
