/*
 * Recognises digits that name a time or a footer's page rather than a value. The follows*
 * predicates look back from a number for a page or week word that stands as a whole word. The *At
 * scanners look forward from a digit at `i` and return the end of a week number, a date or a
 * month's year, or 0. Each scanner also requires standsAlone on what follows, so "12.05.2026x" is
 * not taken. The functions share no state, and the lower-case tables are matched without regard to
 * case.
 */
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
// Words a page's number follows ("Seite 2", "Page 3 of 4"): a footer's.
constexpr std::string_view kPageWords[] = {"seite", "page", "p\xC3\xA1gina", "pagina", "blatt"};
// A rate word counts only as a whole word just before the week word. So "a" makes "once a week" a
// rate, but not "data week", where the letter t comes before the "a".
constexpr std::string_view kRateWords[] = {"per", "pro", "par", "por", "a", "each", "every", "je", "jede", "cada"};

// Months in English, German, French and Spanish, and their usual
// abbreviations, in lower case.
constexpr std::string_view kMonthWords[] = {"january",
                                            "february",
                                            "march",
                                            "april",
                                            "may",
                                            "june",
                                            "july",
                                            "august",
                                            "september",
                                            "october",
                                            "november",
                                            "december",
                                            "januar",
                                            "februar",
                                            "m\xC3\xA4rz",
                                            "mai",
                                            "juni",
                                            "juli",
                                            "oktober",
                                            "dezember",
                                            "janvier",
                                            "f\xC3\xA9vrier",
                                            "mars",
                                            "avril",
                                            "juin",
                                            "juillet",
                                            "ao\xC3\xBBt",
                                            "septembre",
                                            "octobre",
                                            "novembre",
                                            "d\xC3\xA9"
                                            "cembre",
                                            "enero",
                                            "febrero",
                                            "marzo",
                                            "abril",
                                            "mayo",
                                            "junio",
                                            "julio",
                                            "agosto",
                                            "septiembre",
                                            "octubre",
                                            "noviembre",
                                            "diciembre",
                                            "jan",
                                            "feb",
                                            "mar",
                                            "apr",
                                            "jun",
                                            "jul",
                                            "aug",
                                            "sep",
                                            "sept",
                                            "oct",
                                            "okt",
                                            "nov",
                                            "dec",
                                            "dez"};

}  // namespace

// Looks back from the year for a month name, allowing spaces and one abbreviation period between
// the name and the year.
std::size_t monthYearAt(std::string_view line, std::size_t i) {
  // digitsAt counts the whole run of digits, so "20265" gives 5 and is no year.
  if (digitsAt(line, i) != 4 || !standsAlone(line.substr(i + 4))) return 0;
  std::string_view before = withoutTrailingSpaces(line.substr(0, i));
  // Drops the abbreviation's period, as in "Dec. 2026", where "Dec" then matches "dec" and the
  // result is i + 4.
  if (before.ends_with('.')) before.remove_suffix(1);
  for (auto word : kMonthWords) {
    if (!endsWithNoCase(before, word)) continue;
    const std::string_view rest = before.substr(0, before.size() - word.size());
    // The name must not end a longer word. A byte of 0x80 or more belongs to a UTF-8 character and
    // counts as a letter, and "Tomar 2026" fails because "o" comes before "mar".
    if (rest.empty() || !(isAsciiLetter(rest.back()) || static_cast<unsigned char>(rest.back()) >= 0x80)) {
      return i + 4;
    }
  }
  return 0;
}

// Uses the same whole-word test as monthYearAt but drops no period. "Seite 2" passes, while
// "Webseite 2" fails because the letter b comes before "seite".
bool followsPageWord(std::string_view before) {
  const std::string_view text = withoutTrailingSpaces(before);
  for (auto word : kPageWords) {
    if (!endsWithNoCase(text, word)) continue;
    const std::string_view rest = text.substr(0, text.size() - word.size());
    if (rest.empty() || !(isAsciiLetter(rest.back()) || static_cast<unsigned char>(rest.back()) >= 0x80)) return true;
  }
  return false;
}

bool followsWeekWord(std::string_view before) {
  std::string_view text = withoutTrailingSpaces(before);
  // Allows an abbreviation's period, as in "Wk. 12".
  if (text.ends_with('.')) text.remove_suffix(1);
  for (auto word : kWeekWords) {
    if (!endsWithNoCase(text, word)) continue;
    std::string_view rest = text.substr(0, text.size() - word.size());
    // A word inside a longer word or just after a digit, as in "2wk", is skipped and the next
    // table entry is tried.
    if (!rest.empty() && (isAsciiLetter(rest.back()) || isDigit(rest.back()))) continue;
    rest = withoutTrailingSpaces(rest);
    // Spaces between the rate word and the week word are dropped before the rate test.
    const bool rate = std::any_of(std::begin(kRateWords), std::end(kRateWords), [&](std::string_view w) {
      return endsWithNoCase(rest, w) && (rest.size() == w.size() || !isAsciiLetter(rest[rest.size() - w.size() - 1]));
    });
    // The first whole match decides, so the later table entries are not tried once a week word is
    // found.
    return !rate;
  }
  return false;
}

std::size_t weekAt(std::string_view line, std::size_t i) {
  const std::size_t digits = digitsAt(line, i);
  if (digits == 0 || digits > 2) return 0;
  // There are at most two digits, so stoi cannot overflow here.
  const int week = std::stoi(std::string(line.substr(i, digits)));
  if (week < 1 || week > 53) return 0;
  std::size_t end = i + digits;
  // The year is optional. "KW 50/2026" ends after 2026, and so does "KW 50, 2026", since spaces
  // after the mark are skipped.
  if (end < line.size() && (line[end] == '/' || line[end] == '-' || line[end] == ',' || line[end] == ' ')) {
    const std::size_t year = spacesAt(line, end + 1);
    if (digitsAt(line, year) == 4 && standsAlone(line.substr(year + 4))) return year + 4;
  }
  // Without a year, the week alone must stand. "Week 9 of" ends after the 9, while "Week 9:" and
  // "Week 54" give 0.
  return standsAlone(line.substr(end)) ? end : 0;
}

std::size_t dateAt(std::string_view line, std::size_t i) {
  // Returns the length of a run of `least` to `most` digits at `at`, followed by `sep` when `sep`
  // is not 0. It returns 0 otherwise, and a run that is too long fails as well.
  const auto part = [&](std::size_t at, std::size_t least, std::size_t most, char sep) -> std::size_t {
    const std::size_t n = digitsAt(line, at);
    if (n < least || n > most) return 0;
    if (sep != 0 && (at + n >= line.size() || line[at + n] != sep)) return 0;
    return n;
  };
  std::size_t end = 0;
  // An ISO date: "2026-05-12" gives 4, 2 and 2 digits and ends at i + 10. Once four digits and a
  // dash are seen, the day-first forms are not tried.
  if (const std::size_t y = part(i, 4, 4, '-')) {
    const std::size_t m = part(i + y + 1, 2, 2, '-');
    if (m && part(i + y + m + 2, 2, 2, 0)) end = i + y + m + 2 + 2;
  } else {
    // A day-first date uses the same mark twice. "12.05.2026" ends at i + 10, "1/5/2026" ends at i
    // + 8, and "12.05/2026" fails both passes.
    for (const char sep : {'.', '/'}) {
      const std::size_t d = part(i, 1, 2, sep);
      const std::size_t m = d ? part(i + d + 1, 1, 2, sep) : 0;
      if (m && part(i + d + m + 2, 4, 4, 0) == 4) end = i + d + m + 2 + 4;
    }
    // A month and its year ("12/2026", "12.2026"): four digits after one
    // mark are never a group of three.
    for (const char sep : {'.', '/'}) {
      // A month and year is tried only when no full date was found. "12/2026" ends at i + 7, and
      // "13/2026" is refused because the month must be at most 12.
      const std::size_t month = end == 0 ? part(i, 1, 2, sep) : 0;
      if (month && part(i + month + 1, 4, 4, 0) == 4 && digitsAt(line, i + month + 1) == 4 &&
          std::stoi(std::string(line.substr(i, month))) <= 12) {
        end = i + month + 1 + 4;
      }
    }
  }
  // The date as a whole must stand alone, so "12.05.2026:" gives 0.
  return end != 0 && standsAlone(line.substr(end)) ? end : 0;
}

}  // namespace bv::metric_number
