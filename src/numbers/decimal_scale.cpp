// Scaling a number on its decimal digits, so that a unit's factor gives the
// number the person wrote.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "numbers/metric_number.h"
#include "numbers/shortest_decimal.h"

namespace bv::metric_number {

namespace {

// The digits times a number of at most 17 digits, exactly.
std::string timesDigits(const std::string& digits, const std::string& factor) {
  // The factor becomes one integer below 10^17, so each digit times it plus the carry stays under
  // 10^18 and fits in 64 bits.
  std::uint64_t by = 0;
  for (const char c : factor) by = by * 10 + static_cast<std::uint64_t>(c - '0');
  std::string out;
  std::uint64_t carry = 0;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    const std::uint64_t place = static_cast<std::uint64_t>(*it - '0') * by + carry;
    out.insert(out.begin(), static_cast<char>('0' + place % 10));
    carry = place / 10;
  }
  // The leftover carry becomes the leading digits: "25" times "4" leaves carry 1 after both
  // columns and gives "100".
  for (; carry != 0; carry /= 10) out.insert(out.begin(), static_cast<char>('0' + carry % 10));
  return out;
}

}  // namespace

double scaled(double value, double factor) {
  const double binary = value * factor;
  // The binary product is the answer for factor 1, for zero and for non-finite results, and the
  // fallback whenever the decimal route fails.
  if (factor == 1 || value == 0 || !std::isfinite(binary)) return binary;
  const auto a = decimalOf(value);
  const auto b = decimalOf(factor);
  if (!a || !b) return binary;
  // Multiplies the digit strings exactly and adds the exponents, so from_chars rounds the decimal
  // product to a double only once.
  const std::string product = (a->negative != b->negative ? "-" : "") + timesDigits(a->digits, b->digits) + "e" +
                              std::to_string(a->exponent + b->exponent);
  double out = binary;
  const auto read = std::from_chars(product.data(), product.data() + product.size(), out);
  return read.ec == std::errc() && std::isfinite(out) ? out : binary;
}

double shifted(double value, int powerOfTen) {
  const auto decimal = decimalOf(value);
  // Shifts the decimal exponent instead of multiplying by a power of ten; if parsing fails, it
  // multiplies by pow(10, powerOfTen) instead.
  if (!decimal || value == 0) return value;
  const std::string text =
      (decimal->negative ? "-" : "") + decimal->digits + "e" + std::to_string(decimal->exponent + powerOfTen);
  double out = value;
  const auto read = std::from_chars(text.data(), text.data() + text.size(), out);
  return read.ec == std::errc() ? out : value * std::pow(10.0, powerOfTen);
}

}  // namespace bv::metric_number
