#include "numbers/weeks_and_dates.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "numbers/text_scan.h"

namespace bv::metric_number {

namespace {

// Words a week number follows ("KW 50", "Week 9", "semaine 12"), in any
// case, and words before them that make the number a rate instead ("per
// week 12").
constexpr std::string_view kWeekWords[] = {"kalenderwoche", "calendar week", "kw", "cw", "woche", "week", "wk",
                                           "semaine",       "semana"};
constexpr std::string_view kRateWords[] = {"per", "pro", "par", "por", "a", "each", "every", "je", "jede", "cada"};

}  // namespace

bool followsWeekWord(std::string_view before) {
  std::string_view text = withoutTrailingSpaces(before);
  if (text.ends_with('.')) text.remove_suffix(1);
  for (auto word : kWeekWords) {
    if (!endsWithNoCase(text, word)) continue;
    std::string_view rest = text.substr(0, text.size() - word.size());
    if (!rest.empty() && (isAsciiLetter(rest.back()) || isDigit(rest.back()))) continue;
    rest = withoutTrailingSpaces(rest);
    const bool rate = std::any_of(std::begin(kRateWords), std::end(kRateWords), [&](std::string_view w) {
      return endsWithNoCase(rest, w) && (rest.size() == w.size() || !isAsciiLetter(rest[rest.size() - w.size() - 1]));
    });
    return !rate;
  }
  return false;
}

std::size_t weekAt(std::string_view line, std::size_t i) {
  const std::size_t digits = digitsAt(line, i);
  if (digits == 0 || digits > 2) return 0;
  const int week = std::stoi(std::string(line.substr(i, digits)));
  if (week < 1 || week > 53) return 0;
  std::size_t end = i + digits;
  if (end < line.size() && (line[end] == '/' || line[end] == '-' || line[end] == ',' || line[end] == ' ')) {
    const std::size_t year = spacesAt(line, end + 1);
    if (digitsAt(line, year) == 4 && standsAlone(line.substr(year + 4))) return year + 4;
  }
  return standsAlone(line.substr(end)) ? end : 0;
}

std::size_t dateAt(std::string_view line, std::size_t i) {
  const auto part = [&](std::size_t at, std::size_t least, std::size_t most, char sep) -> std::size_t {
    const std::size_t n = digitsAt(line, at);
    if (n < least || n > most) return 0;
    if (sep != 0 && (at + n >= line.size() || line[at + n] != sep)) return 0;
    return n;
  };
  std::size_t end = 0;
  if (const std::size_t y = part(i, 4, 4, '-')) {
    const std::size_t m = part(i + y + 1, 2, 2, '-');
    if (m && part(i + y + m + 2, 2, 2, 0)) end = i + y + m + 2 + 2;
  } else {
    for (const char sep : {'.', '/'}) {
      const std::size_t d = part(i, 1, 2, sep);
      const std::size_t m = d ? part(i + d + 1, 1, 2, sep) : 0;
      if (m && part(i + d + m + 2, 4, 4, 0) == 4) end = i + d + m + 2 + 4;
    }
  }
  return end != 0 && standsAlone(line.substr(end)) ? end : 0;
}

}  // namespace bv::metric_number
