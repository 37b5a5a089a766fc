#include "evidence/metric_number.h"

#include <array>
#include <charconv>
#include <cmath>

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

// Digits with their group separators, from `i` (a digit). `end` is where
// they stop; `digits` holds them without separators.
struct Grouped {
  std::size_t end = 0;
  std::string digits;
  bool malformed = false;
};

Grouped groupedDigits(std::string_view text, std::size_t i) {
  Grouped out;
  std::size_t n = digitsAt(text, i);
  out.digits.assign(text.substr(i, n));
  i += n;
  const std::size_t firstGroup = n;
  std::string_view separator;
  for (;;) {
    std::size_t length = 0;
    if (i < text.size() && text[i] == ',') {
      // Commas before a digit group: exactly one, then three digits.
      std::size_t commas = 0;
      while (i + commas < text.size() && text[i + commas] == ',') ++commas;
      if (i + commas >= text.size() || !isDigit(text[i + commas])) break;
      if (commas > 1) {
        out.malformed = true;
        break;
      }
      length = 1;
    } else if (const std::size_t space = startsWithAny(text.substr(i), kGroupSpaces); space > 0) {
      // Two spaces or more are a gap between columns, not a separator.
      if (i + space >= text.size() || !isDigit(text[i + space])) break;
      length = space;
    } else {
      break;
    }
    const std::string_view sep = text.substr(i, length);
    const std::size_t group = digitsAt(text, i + length);
    if (firstGroup > 3 || group != 3 || (!separator.empty() && sep != separator)) {
      out.malformed = true;
      break;
    }
    separator = sep;
    out.digits.append(text.substr(i + length, group));
    i += length + group;
  }
  out.end = i;
  return out;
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

std::optional<double> finiteNumber(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.starts_with('+')) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// The number that starts at `i`, if one does; `resume` is where the search
// goes on when none does.
struct Attempt {
  std::optional<Found> found;
  bool malformed = false;
  std::size_t resume = 0;
};

Attempt numberAt(std::string_view line, std::size_t begin) {
  Attempt out;
  out.resume = begin + 1;
  std::size_t i = begin;
  std::string number;
  if (line[i] == '-') {
    number = "-";
    ++i;
  } else if (line.substr(i).starts_with(kUnicodeMinus)) {
    number = "-";
    i += kUnicodeMinus.size();
    out.resume = i;
  }
  const bool dollar = i < line.size() && line[i] == '$';
  if (dollar) ++i;
  if (i >= line.size() || !isDigit(line[i])) return out;
  const Grouped grouped = groupedDigits(line, i);
  if (grouped.malformed) {
    out.malformed = true;
    return out;
  }
  number += grouped.digits;
  i = grouped.end;
  if (i + 1 < line.size() && line[i] == '.' && isDigit(line[i + 1])) {
    const std::size_t fraction = 1 + digitsAt(line, i + 1);
    number.append(line.substr(i, fraction));
    i += fraction;
    // "1.234,56": a decimal comma after grouping periods.
    if (i + 1 < line.size() && line[i] == ',' && isDigit(line[i + 1])) {
      out.malformed = true;
      return out;
    }
  }
  // Every later start inside these digits would end where this one does.
  out.resume = i;
  std::size_t afterSpace = i;
  while (const std::size_t space = startsWithAny(line.substr(afterSpace), kSpaces)) afterSpace += space;
  std::string suffix;
  bool stands = false;
  for (auto candidate : kSuffixes) {
    if (line.substr(afterSpace).starts_with(candidate) && standsAlone(line.substr(afterSpace + candidate.size()))) {
      suffix = candidate;
      stands = true;
      break;
    }
  }
  if (!stands) stands = afterSpace > i || standsAlone(line.substr(i));
  if (!stands) return out;
  const auto value = finiteNumber(number);
  if (!value) return out;
  Found found;
  found.begin = begin;
  found.value = *value;
  if (suffix == "%") {
    found.unit = "percent";
  } else {
    found.suffix = suffix;
    if (suffix.empty()) {
      const std::string_view before = line.substr(0, begin);
      const auto last = before.find_last_not_of(" \t");
      if (dollar || (last != std::string_view::npos && before[last] == '$')) found.unit = "usd";
    }
  }
  out.found = std::move(found);
  return out;
}

}  // namespace

LineNumber firstNumber(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    const bool candidate = isDigit(c) || c == '-' || c == '$' || line.substr(i).starts_with(kUnicodeMinus);
    if (!candidate || (i > 0 && blocksStart(line[i - 1]))) {
      // Skips the rest of a run of digits that cannot start a number.
      if (isDigit(c)) {
        while (i < line.size() && isDigit(line[i])) ++i;
      } else {
        ++i;
      }
      continue;
    }
    const Attempt attempt = numberAt(line, i);
    if (attempt.found) return {attempt.found, false};
    if (attempt.malformed) return {std::nullopt, true};
    i = attempt.resume;
  }
  return {};
}

std::optional<double> readGrouped(std::string_view text) {
  std::string number;
  std::size_t i = 0;
  if (text.starts_with('+') || text.starts_with('-')) {
    number += text[0];
    i = 1;
  } else if (text.starts_with(kUnicodeMinus)) {
    number += '-';
    i = kUnicodeMinus.size();
  }
  if (i < text.size() && isDigit(text[i])) {
    const Grouped grouped = groupedDigits(text, i);
    if (grouped.malformed) return std::nullopt;
    number += grouped.digits;
    i = grouped.end;
  }
  const std::string_view rest = text.substr(i);
  // Separators are taken only between the digits of the whole part.
  if (rest.find(',') != std::string_view::npos || startsWithAny(rest, kSpaces) > 0) return std::nullopt;
  number.append(rest);
  return finiteNumber(number);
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
