/*
 * Splits a finite double into the shortest decimal digits that read back as the same double, and
 * the power of ten of the last digit. It gets them by parsing the scientific form std::to_chars
 * writes: an optional sign, digits with a point, then "e" and the exponent.
 */
#include "numbers/shortest_decimal.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace bv::metric_number {

std::optional<Decimal> decimalOf(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  char text[40];
  // With no precision given, to_chars writes the shortest round-trip digits, which always fit in
  // 40 bytes.
  const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
  if (written.ec != std::errc()) return std::nullopt;
  const std::string_view form(text, static_cast<std::size_t>(written.ptr - text));
  Decimal out;
  std::size_t i = 0;
  if (form[0] == '-') {
    out.negative = true;
    ++i;
  }
  const std::size_t e = form.find('e');
  if (e == std::string_view::npos) return std::nullopt;
  for (; i < e; ++i) {
    if (form[i] != '.') out.digits += form[i];
  }
  int power = 0;
  std::string_view exponent = form.substr(e + 1);
  // std::from_chars does not accept a leading "+".
  if (exponent.starts_with('+')) exponent.remove_prefix(1);
  std::from_chars(exponent.data(), exponent.data() + exponent.size(), power);
  // "3.5e-01" is 35 × 10^-2.
  out.exponent = power - static_cast<int>(out.digits.size() - 1);
  return out;
}

}  // namespace bv::metric_number
