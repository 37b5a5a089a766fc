#include "evidence/metric_number.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace bv::metric_number {

namespace {

constexpr std::string_view kUnicodeMinus = "\xE2\x88\x92";

// One space, a no-break space or a narrow no-break space may stand between
// digit groups.
constexpr std::array<std::string_view, 3> kGroupSpaces = {" ", "\xC2\xA0", "\xE2\x80\xAF"};
// Space that may stand between a number and its suffix.
constexpr std::array<std::string_view, 5> kSpaces = {" ", "\t", "\xC2\xA0", "\xE2\x80\xAF", "\xE2\x80\x89"};

// Suffixes in the order they are tried: a longer one before its prefix.
constexpr std::array<std::string_view, 13> kSuffixes = {"%",  "secs", "sec", "mins", "min", "hrs", "hr",
                                                        "ms", "s",    "k",   "K",    "M",   "h"};

// Words after a number that name its unit, in any case.
constexpr std::pair<std::string_view, std::string_view> kUnitWords[] = {
    {"usd", "usd"}, {"percent", "percent"}, {"seconds", "seconds"}};

constexpr std::array<std::string_view, 13> kBidiMarks = {
    "\xD8\x9C",     "\xE2\x80\x8E", "\xE2\x80\x8F", "\xE2\x80\xAA", "\xE2\x80\xAB", "\xE2\x80\xAC", "\xE2\x80\xAD",
    "\xE2\x80\xAE", "\xE2\x81\xA6", "\xE2\x81\xA7", "\xE2\x81\xA8", "\xE2\x81\xA9", "\xEF\xBB\xBF"};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The length of the entry of `table` the text starts with; 0 for none.
template <std::size_t N>
std::size_t startsWithAny(std::string_view text, const std::array<std::string_view, N>& table) {
  for (auto entry : table) {
    if (text.starts_with(entry)) return entry.size();
  }
  return 0;
}

std::size_t digitsAt(std::string_view text, std::size_t i) {
  std::size_t n = 0;
  while (i + n < text.size() && isDigit(text[i + n])) ++n;
  return n;
}

std::size_t spacesAt(std::string_view text, std::size_t i) {
  while (const std::size_t space = startsWithAny(text.substr(i), kSpaces)) i += space;
  return i;
}

bool isMark(char c) { return c == ',' || c == '.'; }

// How far the digits from `i` go with what may stand between them: one
// "," or "." or one group space, each before a digit. Which convention they
// are written in is told later. Two marks before a digit ("1,,000") are
// malformed.
struct Numeral {
  std::size_t end = 0;
  bool malformed = false;
};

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
    const std::size_t space = startsWithAny(text.substr(i), kGroupSpaces);
    if (space == 0 || i + space >= text.size() || !isDigit(text[i + space])) break;
    i += space;
  }
  return {i, false};
}

// The numeral read with `decimal` as the decimal mark, as plain digits with
// a period ("1234.5"); none when it is not written so: groups of three after
// a first group of one to three, parted by one separator throughout (the
// other mark or a group space), then at most one fraction.
std::optional<std::string> plainDigits(std::string_view numeral, char decimal) {
  const char group = decimal == '.' ? ',' : '.';
  const std::size_t first = digitsAt(numeral, 0);
  std::string out(numeral.substr(0, first));
  std::size_t i = first;
  std::string_view separator;
  while (i < numeral.size()) {
    const std::size_t length = numeral[i] == group ? 1 : startsWithAny(numeral.substr(i), kGroupSpaces);
    if (length == 0) break;
    const std::string_view sep = numeral.substr(i, length);
    const std::size_t digits = digitsAt(numeral, i + length);
    if (first == 0 || first > 3 || digits != 3 || (!separator.empty() && sep != separator)) return std::nullopt;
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

// The numeral in the user's convention when it fits it, else in the other;
// under the comma-decimal convention also what it means in the other when
// that differs.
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
  if (comma && other && *other != *own) reading.other = *other;
  return reading;
}

// Whether what follows a number lets it stand: not a letter, digit,
// underscore, "%" or colon, nor a period before a digit.
bool standsAlone(std::string_view rest) {
  if (rest.empty()) return true;
  const char c = rest.front();
  if (isAsciiLetter(c) || isDigit(c) || c == '_' || c == '%' || c == ':') return false;
  return !(c == '.' && rest.size() > 1 && isDigit(rest[1]));
}

bool blocksStart(char before) {
  return isAsciiLetter(before) || isDigit(before) || before == '_' || before == '.' || before == ':';
}

bool startsWithNoCase(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

// The number that starts at `i`, if one does; `resume` is where the search
// goes on when none does.
struct Attempt {
  std::optional<Found> found;
  bool malformed = false;
  std::size_t resume = 0;
};

Attempt numberAt(std::string_view line, std::size_t begin, DecimalMark mark) {
  Attempt out;
  out.resume = begin + 1;
  std::size_t i = begin;
  bool negative = false;
  if (line[i] == '-') {
    negative = true;
    ++i;
  } else if (line.substr(i).starts_with(kUnicodeMinus)) {
    negative = true;
    i += kUnicodeMinus.size();
    out.resume = i;
  }
  const bool dollar = i < line.size() && line[i] == '$';
  if (dollar) ++i;
  if (i >= line.size() || !isDigit(line[i])) return out;
  const Numeral numeral = numeralAt(line, i);
  // Every later start inside these digits would end where this one does.
  out.resume = numeral.end;
  const auto reading =
      numeral.malformed ? std::nullopt : readNumeral(line.substr(i, numeral.end - i), negative, "", mark);
  if (!reading) {
    out.malformed = true;
    return out;
  }
  i = numeral.end;
  std::size_t end = spacesAt(line, i);
  std::string_view suffix;
  for (auto candidate : kSuffixes) {
    if (line.substr(end).starts_with(candidate) && standsAlone(line.substr(end + candidate.size()))) {
      suffix = candidate;
      end += candidate.size();
      break;
    }
  }
  // A unit word after the number or its scale: "12,345 USD", "1.2M usd".
  const bool scaleOnly = suffix.empty() || suffix == "k" || suffix == "K" || suffix == "M";
  std::string_view wordUnit;
  if (scaleOnly) {
    const std::size_t word = spacesAt(line, suffix.empty() ? i : end);
    for (const auto& [text, unit] : kUnitWords) {
      if (startsWithNoCase(line.substr(word), text) && standsAlone(line.substr(word + text.size()))) {
        wordUnit = unit;
        break;
      }
    }
  }
  const bool stands = !suffix.empty() || !wordUnit.empty() || spacesAt(line, i) > i || standsAlone(line.substr(i));
  if (!stands) return out;
  Found found;
  found.begin = begin;
  found.reading = *reading;
  if (suffix == "%") {
    found.unit = "percent";
  } else {
    found.suffix = suffix;
    const std::string_view before = line.substr(0, begin);
    const auto last = before.find_last_not_of(" \t");
    // A time suffix names the unit itself; a scale keeps the dollar.
    if (scaleOnly && (dollar || (last != std::string_view::npos && before[last] == '$'))) found.unit = "usd";
  }
  if (!wordUnit.empty()) found.unit = wordUnit;
  out.found = std::move(found);
  return out;
}

}  // namespace

LineNumber firstNumber(std::string_view line, DecimalMark mark) {
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    const bool candidate = isDigit(c) || c == '-' || c == '$' || line.substr(i).starts_with(kUnicodeMinus);
    if (!candidate || (i > 0 && blocksStart(line[i - 1]))) {
      // Skips the rest of digits that cannot start a number, with their
      // marks: "R2,5" holds no number.
      if (isDigit(c)) {
        while (i < line.size() &&
               (isDigit(line[i]) || (isMark(line[i]) && i + 1 < line.size() && isDigit(line[i + 1]))))
          ++i;
      } else {
        ++i;
      }
      continue;
    }
    const Attempt attempt = numberAt(line, i, mark);
    if (attempt.found) return {attempt.found, false};
    if (attempt.malformed) return {std::nullopt, true};
    i = attempt.resume;
  }
  return {};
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

std::string numberText(double value, DecimalMark mark) {
  const double magnitude = std::fabs(value);
  std::string out;
  if (value == std::trunc(value) && magnitude < 9e15) {
    char digits[24];
    out.assign(digits, std::to_chars(digits, digits + sizeof digits, static_cast<std::int64_t>(value)).ptr);
    return out;
  }
  const bool exponent = (magnitude != 0 && magnitude < 1e-4) || magnitude >= 9e15;
  char digits[48];
  const auto result = std::to_chars(digits, digits + sizeof digits, value,
                                    exponent ? std::chars_format::scientific : std::chars_format::fixed);
  out.assign(digits, result.ptr);
  if (mark == DecimalMark::comma) std::replace(out.begin(), out.end(), '.', ',');
  return out;
}

std::string withoutBidiMarks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) >= 0xC0) {
      if (const std::size_t mark = startsWithAny(text.substr(i), kBidiMarks)) {
        i += mark;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

}  // namespace bv::metric_number
