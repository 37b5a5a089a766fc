#include "numbers/grouped_digits.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

#include "numbers/text_scan.h"

namespace bv::metric_number {

namespace {

// What may stand between two digit groups besides the convention's mark:
// one space of any width (plain, no-break, narrow no-break, thin, figure)
// or an apostrophe (straight or typographic).
constexpr std::array<std::string_view, 7> kGroupSeparators = {
    " ", "\xC2\xA0", "\xE2\x80\xAF", "\xE2\x80\x89", "\xE2\x80\x87", "'", "\xE2\x80\x99"};

// The numeral read with `decimal` as the decimal mark, as plain digits with
// a period ("1234.5"); none when it is not written so: groups of three after
// a first group of one to three that does not start with 0, parted by one
// separator throughout (the other mark or a group separator), then at most
// one fraction.
std::optional<std::string> plainDigits(std::string_view numeral, char decimal) {
  const char group = decimal == '.' ? ',' : '.';
  const std::size_t first = digitsAt(numeral, 0);
  std::string out(numeral.substr(0, first));
  std::size_t i = first;
  std::string_view separator;
  while (i < numeral.size()) {
    const std::size_t length = numeral[i] == group ? 1 : startsWithAny(numeral.substr(i), kGroupSeparators);
    if (length == 0) break;
    const std::string_view sep = numeral.substr(i, length);
    const std::size_t digits = digitsAt(numeral, i + length);
    if (first == 0 || first > 3 || numeral[0] == '0' || digits != 3 || (!separator.empty() && sep != separator)) {
      return std::nullopt;
    }
    separator = sep;
    out.append(numeral.substr(i + length, digits));
    i += length + digits;
  }
  if (i < numeral.size() && numeral[i] == decimal) {
    const std::size_t fraction = digitsAt(numeral, i + 1);
    if (fraction == 0) return std::nullopt;
    if (out.empty()) out = "0";
    out += '.';
    out.append(numeral.substr(i + 1, fraction));
    i += 1 + fraction;
  }
  if (i != numeral.size() || out.empty()) return std::nullopt;
  return out;
}

std::optional<double> finiteNumber(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

Numeral numeralAt(std::string_view text, std::size_t i) {
  for (;;) {
    i += digitsAt(text, i);
    if (i >= text.size()) break;
    if (isMark(text[i])) {
      std::size_t run = 0;
      while (i + run < text.size() && isMark(text[i + run])) ++run;
      if (i + run >= text.size() || !isDigit(text[i + run])) break;
      if (run > 1) return {i, true};
      ++i;
      continue;
    }
    // Two spaces or more are a gap between columns, not a separator.
    const std::size_t separator = startsWithAny(text.substr(i), kGroupSeparators);
    if (separator == 0 || i + separator >= text.size() || !isDigit(text[i + separator])) break;
    i += separator;
  }
  return {i, false};
}

std::optional<Reading> readNumeral(std::string_view numeral, bool negative, std::string_view exponent,
                                   DecimalMark mark) {
  const auto valueWith = [&](char decimal) -> std::optional<double> {
    const auto digits = plainDigits(numeral, decimal);
    if (!digits) return std::nullopt;
    return finiteNumber((negative ? "-" : "") + *digits + std::string(exponent));
  };
  const bool comma = mark == DecimalMark::comma;
  const auto own = valueWith(comma ? ',' : '.');
  const auto other = valueWith(comma ? '.' : ',');
  if (!own) {
    if (!other) return std::nullopt;
    return Reading{*other, std::nullopt};
  }
  Reading reading{*own, std::nullopt};
  if (other && *other != *own) reading.other = *other;
  return reading;
}

Reading asCount(Reading reading) {
  if (!reading.other) return reading;
  const bool whole = reading.value == std::trunc(reading.value);
  const bool otherWhole = *reading.other == std::trunc(*reading.other);
  if (whole && !otherWhole) return {reading.value, std::nullopt};
  if (otherWhole && !whole) return {*reading.other, std::nullopt};
  return reading;
}

std::optional<Reading> readGrouped(std::string_view text, DecimalMark mark) {
  std::size_t i = 0;
  bool negative = false;
  if (text.starts_with('+') || text.starts_with('-')) {
    negative = text[0] == '-';
    i = 1;
  } else if (text.starts_with(kUnicodeMinus)) {
    negative = true;
    i = kUnicodeMinus.size();
  }
  // One sign only: "+-5" is no number.
  if (i >= text.size()) return std::nullopt;
  const bool starts = isDigit(text[i]) || (isMark(text[i]) && i + 1 < text.size() && isDigit(text[i + 1]));
  if (!starts) return std::nullopt;
  const Numeral numeral = numeralAt(text, i);
  if (numeral.malformed) return std::nullopt;
  const std::string_view digits = text.substr(i, numeral.end - i);
  i = numeral.end;
  std::string exponent;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    const std::size_t n = digitsAt(text, j);
    if (n == 0) return std::nullopt;
    exponent = "e" + std::string(text.substr(i + 1, j + n - i - 1));
    i = j + n;
  }
  if (i != text.size()) return std::nullopt;
  return readNumeral(digits, negative, exponent, mark);
}

std::string withDigits(std::string_view text, double value, DecimalMark mark) {
  std::size_t i = 0;
  while (i < text.size() && !isDigit(text[i]) && !(isMark(text[i]) && i + 1 < text.size() && isDigit(text[i + 1]))) ++i;
  if (i == text.size()) return std::string(text);
  const std::size_t end = numeralAt(text, i).end;
  return std::string(text.substr(0, i)) + numberText(std::fabs(value), mark) + std::string(text.substr(end));
}

}  // namespace bv::metric_number
