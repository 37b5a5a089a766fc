// Writing a value as people read it: every digit in place, never in
// exponent form, with the user's decimal mark.
#include <cmath>
#include <string>

#include "numbers/metric_number.h"
#include "numbers/shortest_decimal.h"

namespace bv::metric_number {

namespace {

// Narrow no-break space, as digit groups are set in print; readGrouped
// reads it in either convention.
constexpr std::string_view kGroupSpace = "\xE2\x80\xAF";

}  // namespace

std::string numberText(double value, DecimalMark mark) {
  // Minus zero is zero to a reader.
  if (value == 0) return "0";
  const auto decimal = decimalOf(value);
  if (!decimal) return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
  std::string out = decimal->negative ? "-" : "";
  const std::string& digits = decimal->digits;
  if (decimal->exponent >= 0) {
    out += digits;
    out.append(static_cast<std::size_t>(decimal->exponent), '0');
    return out;
  }
  const char point = mark == DecimalMark::comma ? ',' : '.';
  // How many of the digits stand before the mark; none or less: zeros after it.
  const long whole = static_cast<long>(digits.size()) + decimal->exponent;
  if (whole > 0) {
    out.append(digits, 0, static_cast<std::size_t>(whole));
    out += point;
    out.append(digits, static_cast<std::size_t>(whole));
  } else {
    out += '0';
    out += point;
    out.append(static_cast<std::size_t>(-whole), '0');
    out += digits;
  }
  return out;
}

std::string readableNumberText(double value, DecimalMark mark) {
  const std::string plain = numberText(value, mark);
  const std::size_t begin = plain.starts_with('-') ? 1 : 0;
  std::size_t end = begin;
  while (end < plain.size() && plain[end] >= '0' && plain[end] <= '9') ++end;
  if (end - begin <= 3) return plain;
  std::string out = plain.substr(0, begin);
  for (std::size_t i = begin; i < end; ++i) {
    if (i > begin && (end - i) % 3 == 0) out += kGroupSpace;
    out += plain[i];
  }
  out.append(plain, end);
  return out;
}

}  // namespace bv::metric_number
