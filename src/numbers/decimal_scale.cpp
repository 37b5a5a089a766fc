// Scaling a number on its decimal digits, so that a unit's factor gives the
// number the person wrote.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "numbers/metric_number.h"

namespace bv::metric_number {

namespace {

// A finite double as its shortest decimal: digits (most significant first)
// and the power of ten of the last one.
struct Decimal {
  std::string digits;
  int exponent = 0;
  bool negative = false;
};

std::optional<Decimal> decimalOf(double value) {
  char text[40];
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
  if (exponent.starts_with('+')) exponent.remove_prefix(1);
  std::from_chars(exponent.data(), exponent.data() + exponent.size(), power);
  // "3.5e-01" is 35 × 10^-2.
  out.exponent = power - static_cast<int>(out.digits.size() - 1);
  return out;
}

// The digits times a number of at most 17 digits, exactly.
std::string timesDigits(const std::string& digits, const std::string& factor) {
  std::uint64_t by = 0;
  for (const char c : factor) by = by * 10 + static_cast<std::uint64_t>(c - '0');
  std::string out;
  std::uint64_t carry = 0;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    const std::uint64_t place = static_cast<std::uint64_t>(*it - '0') * by + carry;
    out.insert(out.begin(), static_cast<char>('0' + place % 10));
    carry = place / 10;
  }
  for (; carry != 0; carry /= 10) out.insert(out.begin(), static_cast<char>('0' + carry % 10));
  return out;
}

}  // namespace

double scaled(double value, double factor) {
  const double binary = value * factor;
  if (factor == 1 || value == 0 || !std::isfinite(binary)) return binary;
  const auto a = decimalOf(value);
  const auto b = decimalOf(factor);
  if (!a || !b) return binary;
  const std::string product = (a->negative != b->negative ? "-" : "") + timesDigits(a->digits, b->digits) + "e" +
                              std::to_string(a->exponent + b->exponent);
  double out = binary;
  const auto read = std::from_chars(product.data(), product.data() + product.size(), out);
  return read.ec == std::errc() && std::isfinite(out) ? out : binary;
}

}  // namespace bv::metric_number
