#include "numbers/metric_number.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace bv::metric_number {

namespace {

constexpr std::string_view kUnicodeMinus = "\xE2\x88\x92";

// What may stand between two digit groups besides the convention's mark:
// one space of any width (plain, no-break, narrow no-break, thin, figure)
// or an apostrophe (straight or typographic).
constexpr std::array<std::string_view, 7> kGroupSeparators = {
    " ", "\xC2\xA0", "\xE2\x80\xAF", "\xE2\x80\x89", "\xE2\x80\x87", "'", "\xE2\x80\x99"};
// Space that may stand between a number and its suffix.
constexpr std::array<std::string_view, 6> kSpaces = {" ",           "\t", "\xC2\xA0", "\xE2\x80\xAF", "\xE2\x80\x89",
                                                     "\xE2\x80\x87"};

// What a suffix or unit word does to a number: multiplies it, and names its
// unit (empty: the number's own stays).
struct Scale {
  std::string_view text;
  double factor;
  std::string_view unit;
};

// Suffixes, in their case ("m" is not "M"), in the order they are tried: a
// longer one before its prefix.
constexpr Scale kSuffixes[] = {
    {"%", 1, "percent"},    {"secs", 1, "seconds"},   {"sec", 1, "seconds"},   {"mins", 60, "seconds"},
    {"min", 60, "seconds"}, {"hrs", 3600, "seconds"}, {"hr", 3600, "seconds"}, {"ms", 0.001, "seconds"},
    {"s", 1, "seconds"},    {"k", 1000, ""},          {"K", 1000, ""},         {"M", 1000000, ""},
    {"h", 3600, "seconds"},
};

// Words after a number that name its unit, in any case, in English, German,
// French and Spanish; a longer one before its prefix.
constexpr Scale kUnitWords[] = {
    {"usd", 1, "usd"},
    {"us$", 1, "usd"},
    {"us-dollar", 1, "usd"},
    {"dollars", 1, "usd"},
    {"dollar", 1, "usd"},
    {"d\xC3\xB3lares", 1, "usd"},
    {"dolares", 1, "usd"},
    {"$", 1, "usd"},
    {"percent", 1, "percent"},
    {"per cent", 1, "percent"},
    {"pct", 1, "percent"},
    {"prozent", 1, "percent"},
    {"pourcent", 1, "percent"},
    {"pour cent", 1, "percent"},
    {"por ciento", 1, "percent"},
    {"porciento", 1, "percent"},
    {"milliseconds", 0.001, "seconds"},
    {"millisekunden", 0.001, "seconds"},
    {"millisecondes", 0.001, "seconds"},
    {"milisegundos", 0.001, "seconds"},
    {"seconds", 1, "seconds"},
    {"second", 1, "seconds"},
    {"sekunden", 1, "seconds"},
    {"sekunde", 1, "seconds"},
    {"sek.", 1, "seconds"},
    {"sek", 1, "seconds"},
    {"secondes", 1, "seconds"},
    {"seconde", 1, "seconds"},
    {"segundos", 1, "seconds"},
    {"segundo", 1, "seconds"},
    {"seg.", 1, "seconds"},
    {"seg", 1, "seconds"},
    {"sec.", 1, "seconds"},
    {"minutes", 60, "seconds"},
    {"minute", 60, "seconds"},
    {"minuten", 60, "seconds"},
    {"minutos", 60, "seconds"},
    {"minuto", 60, "seconds"},
    {"min.", 60, "seconds"},
    {"hours", 3600, "seconds"},
    {"hour", 3600, "seconds"},
    {"stunden", 3600, "seconds"},
    {"stunde", 3600, "seconds"},
    {"std.", 3600, "seconds"},
    {"heures", 3600, "seconds"},
    {"heure", 3600, "seconds"},
    {"horas", 3600, "seconds"},
    {"hora", 3600, "seconds"},
};

// Words a week number follows ("KW 50", "Week 9", "semaine 12"), in any
// case, and words before them that make the number a rate instead ("per
// week 12").
constexpr std::string_view kWeekWords[] = {"kalenderwoche", "calendar week", "kw", "cw", "woche", "week", "wk",
                                           "semaine",       "semana"};
constexpr std::string_view kRateWords[] = {"per", "pro", "par", "por", "a", "each", "every", "je", "jede", "cada"};

// Currency that may stand before or after a whole value; only the dollar
// names a unit the app knows.
constexpr std::pair<std::string_view, std::string_view> kCurrencies[] = {
    {"usd", "usd"}, {"us$", "usd"}, {"$", "usd"},     {"eur", ""}, {"\xE2\x82\xAC", ""},
    {"chf", ""},    {"gbp", ""},    {"\xC2\xA3", ""}, {"fr.", ""},
};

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
// "," or "." or one group separator, each before a digit. Which convention
// they are written in is told later. Two marks before a digit ("1,,000")
// are malformed.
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
    const std::size_t separator = startsWithAny(text.substr(i), kGroupSeparators);
    if (separator == 0 || i + separator >= text.size() || !isDigit(text[i + separator])) break;
    i += separator;
  }
  return {i, false};
}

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

// The numeral in the user's convention when it fits it, else in the other;
// also what it means in the other when that differs.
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

bool endsWithNoCase(std::string_view text, std::string_view word) {
  return text.size() >= word.size() && startsWithNoCase(text.substr(text.size() - word.size()), word);
}

// The word of `table` the text starts with that stands alone; none else.
template <std::size_t N>
const Scale* scaleAt(std::string_view text, const Scale (&table)[N], bool caseless) {
  for (const auto& scale : table) {
    const bool starts = caseless ? startsWithNoCase(text, scale.text) : text.starts_with(scale.text);
    if (!starts) continue;
    const std::string_view rest = text.substr(scale.text.size());
    // A word that ends in a period has taken what ends it.
    if (scale.text.ends_with('.') || standsAlone(rest)) return &scale;
  }
  return nullptr;
}

// Walks back over the spaces only, so that asking about a prefix costs
// no more than its last spaces.
std::string_view withoutTrailingSpaces(std::string_view text) {
  while (!text.empty()) {
    bool trimmed = false;
    for (auto space : kSpaces) {
      if (text.ends_with(space)) {
        text.remove_suffix(space.size());
        trimmed = true;
        break;
      }
    }
    if (!trimmed) break;
  }
  return text;
}

std::string_view trimmedSpaces(std::string_view text) { return withoutTrailingSpaces(text.substr(spacesAt(text, 0))); }

// Whether the text before a number ends in a week word, not one of a rate
// ("per week").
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

// The end of a week's number at `i` (1 to 53, one or two digits, with an
// optional year after "/", "-", "," or a space: "KW 50/2026"); 0 for none.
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

// The end of a date at `i` ("12.05.2026", "1/5/2026", "2026-05-12"); 0 for
// none. A year has four digits, so "1.2.3" or "1.2.30" is no date.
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

// Scale words and abbreviations after a number, in English, German, French
// and Spanish; a longer one before its prefix. A factor of 0 marks a word
// that means different amounts in these languages: the number then asks.
struct ScaleWord {
  std::string_view text;
  double factor;
  bool caseless;
  // Only glued to a currency: "T\xE2\x82\xAC", "TEUR".
  bool beforeCurrency = false;
};

constexpr ScaleWord kScaleWords[] = {
    {"mil millones", 1e9, true},
    {"tausend", 1e3, true},
    {"tsd.", 1e3, true},
    {"tsd", 1e3, true},
    {"thousands", 1e3, true},
    {"thousand", 1e3, true},
    {"mille", 1e3, true},
    {"millionen", 1e6, true},
    {"millions", 1e6, true},
    {"million", 1e6, true},
    {"millones", 1e6, true},
    {"mill\xC3\xB3n", 1e6, true},
    {"millon", 1e6, true},
    {"mill.", 1e6, true},
    {"mio.", 1e6, true},
    {"mio", 1e6, true},
    {"mn", 1e6, true},
    {"MM", 1e6, false},
    {"milliarden", 1e9, true},
    {"milliarde", 1e9, true},
    {"milliards", 1e9, true},
    {"milliard", 1e9, true},
    {"millardos", 1e9, true},
    {"millardo", 1e9, true},
    {"mrd.", 1e9, true},
    {"mrd", 1e9, true},
    {"Mds", 1e9, false},
    {"Md", 1e9, false},
    {"bn", 1e9, true},
    {"billionen", 1e12, true},
    {"billones", 1e12, true},
    {"bill\xC3\xB3n", 1e12, true},
    {"Bio.", 1e12, false},
    // 10^9 in English, 10^12 in German and French (and "B" may be bytes).
    {"billions", 0, true},
    {"billion", 0, true},
    {"trillions", 0, true},
    {"trillion", 0, true},
    {"B", 0, false},
    // A thousand in Spanish, a million in casual English.
    {"mil", 0, true},
    {"T", 1e3, false, true},
};

// The currency of the table the text starts with (standing alone), and its
// length; none for none.
std::optional<std::pair<std::size_t, std::string_view>> currencyAt(std::string_view text) {
  for (const auto& [code, unit] : kCurrencies) {
    // A code stands apart from its number ("EUR 5"); a sign need not ("\xE2\x82\xAC5").
    if (startsWithNoCase(text, code) && (!isAsciiLetter(code[0]) || standsAlone(text.substr(code.size())))) {
      return std::pair(code.size(), unit);
    }
  }
  return std::nullopt;
}

// The scale word the text starts with: standing alone, ended by its
// period, or glued to a currency ("Mio.\xE2\x82\xAC", "k$", "TEUR").
const ScaleWord* scaleWordAt(std::string_view text) {
  for (const auto& word : kScaleWords) {
    const bool starts = word.caseless ? startsWithNoCase(text, word.text) : text.starts_with(word.text);
    if (!starts) continue;
    const std::string_view rest = text.substr(word.text.size());
    const bool currency = currencyAt(rest).has_value();
    if (word.beforeCurrency ? currency : (word.text.ends_with('.') || standsAlone(rest) || currency)) return &word;
  }
  return nullptr;
}

// The number that starts at `i`, if one does; `resume` is where the search
// goes on when none does.
struct Attempt {
  std::optional<Found> found;
  bool malformed = false;
  bool time = false;
  std::size_t resume = 0;
};

Attempt numberAt(std::string_view line, std::size_t begin, DecimalMark mark) {
  Attempt out;
  out.resume = begin + 1;
  std::size_t i = begin;
  bool negative = false;
  if (line[i] == '-' || line[i] == '+') {
    negative = line[i] == '-';
    ++i;
  } else if (line.substr(i).starts_with(kUnicodeMinus)) {
    negative = true;
    i += kUnicodeMinus.size();
    out.resume = i;
  }
  const bool dollar = i < line.size() && line[i] == '$';
  if (dollar) {
    ++i;
  } else if (i > begin) {
    // The sign stays with the number across its currency: "-\xE2\x82\xAC5".
    for (const std::string_view currency : {"\xE2\x82\xAC", "\xC2\xA3"}) {
      if (line.substr(i).starts_with(currency)) i += currency.size();
    }
  }
  if (i >= line.size() || !isDigit(line[i])) return out;
  if (i == begin) {
    // A week's number or a date is no value: the search goes on after it.
    std::size_t time = followsWeekWord(line.substr(0, begin)) ? weekAt(line, i) : 0;
    if (time == 0) time = dateAt(line, i);
    if (time != 0) {
      out.time = true;
      out.resume = time;
      return out;
    }
  }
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
  // A scale word, or else a suffix: "1,2 Mio.", "5k", "250ms".
  const ScaleWord* scaleWord = scaleWordAt(line.substr(end));
  const Scale* suffix = nullptr;
  if (scaleWord) {
    end += scaleWord->text.size();
  } else {
    suffix = scaleAt(line.substr(end), kSuffixes, false);
    if (suffix) end += suffix->text.size();
  }
  const bool scaled = scaleWord || suffix;
  // A unit word after the number or its scale: "12,345 USD", "1.2M usd",
  // "1,2 Mio. $".
  const bool scaleOnly = !suffix || suffix->unit.empty();
  const Scale* word = nullptr;
  std::size_t wordAt = 0;
  if (scaleOnly) {
    wordAt = spacesAt(line, scaled ? end : i);
    word = scaleAt(line.substr(wordAt), kUnitWords, true);
    if (word) end = wordAt + word->text.size();
  }
  const bool stands = scaled || word || spacesAt(line, i) > i || standsAlone(line.substr(i));
  if (!stands) return out;
  // "(1.234)" in a line may be a loss or an aside: no value rather than a
  // guess. A cell in parentheses is a loss (readValue).
  const std::size_t close = spacesAt(line, scaled || word ? end : i);
  if (begin > 0 && line[begin - 1] == '(' && close < line.size() && line[close] == ')') {
    out.malformed = true;
    return out;
  }
  Found found;
  found.begin = begin;
  found.end = scaled || word ? end : i;
  found.reading = *reading;
  if (scaleWord && scaleWord->factor == 0) found.scaleUnsure = true;
  if (scaleWord && scaleWord->factor != 0) found.factor = scaleWord->factor;
  if (suffix) {
    found.factor *= suffix->factor;
    if (!suffix->unit.empty()) {
      found.unit = suffix->unit;
      found.unitWritten = suffix->text;
    }
  }
  if (word) {
    found.factor *= word->factor;
    found.unit = word->unit;
    found.unitWritten = line.substr(wordAt, word->text.size());
  }
  if (found.unit.empty()) {
    const std::string_view before = line.substr(0, begin);
    const auto last = before.find_last_not_of(" \t");
    // A scale keeps the dollar.
    if (dollar || (last != std::string_view::npos && before[last] == '$')) {
      found.unit = "usd";
      found.unitWritten = "$";
    }
  }
  out.found = std::move(found);
  return out;
}

}  // namespace

Reading asCount(Reading reading) {
  if (!reading.other) return reading;
  const bool whole = reading.value == std::trunc(reading.value);
  const bool otherWhole = *reading.other == std::trunc(*reading.other);
  if (whole && !otherWhole) return {reading.value, std::nullopt};
  if (otherWhole && !whole) return {*reading.other, std::nullopt};
  return reading;
}

LineNumber firstNumber(std::string_view line, DecimalMark mark) {
  std::size_t i = 0;
  bool times = false;
  while (i < line.size()) {
    const char c = line[i];
    const bool candidate = isDigit(c) || c == '-' || c == '+' || c == '$' || line.substr(i).starts_with(kUnicodeMinus);
    if (!candidate || (i > 0 && blocksStart(line[i - 1]))) {
      // A week's number may follow its word directly ("KW50").
      if (const std::size_t week = isDigit(c) && followsWeekWord(line.substr(0, i)) ? weekAt(line, i) : 0) {
        times = true;
        i = week;
        continue;
      }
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
    if (attempt.found) return {attempt.found, false, false};
    if (attempt.malformed) return {std::nullopt, true, false};
    times = times || attempt.time;
    i = attempt.resume;
  }
  if (!times) return {};
  // Digits left that were neither week nor date make the line no title.
  std::size_t digits = 0;
  for (std::size_t at = 0; at < line.size();) {
    const std::size_t n = digitsAt(line, at);
    if (n == 0) {
      ++at;
      continue;
    }
    const bool week = followsWeekWord(line.substr(0, at)) && weekAt(line, at) != 0;
    const std::size_t end = week ? weekAt(line, at) : dateAt(line, at);
    if (end == 0) ++digits;
    at = end != 0 ? end : at + n;
  }
  return {std::nullopt, false, digits == 0};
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

std::optional<Found> readValue(std::string_view text, DecimalMark mark) {
  std::string_view rest = trimmedSpaces(text);
  bool parenthesised = false;
  if (rest.size() > 2 && rest.front() == '(' && rest.back() == ')') {
    rest = trimmedSpaces(rest.substr(1, rest.size() - 2));
    parenthesised = true;
  }
  std::string_view unit;
  std::string_view written;
  // A leading "$" is the number's own, as in a line ("$3k").
  if (const auto currency = currencyAt(rest); currency && !rest.starts_with('$')) {
    unit = currency->second;
    written = rest.substr(0, currency->first);
    rest = trimmedSpaces(rest.substr(currency->first));
  }
  Found found;
  if (const auto plain = readGrouped(rest, mark)) {
    found.reading = *plain;
  } else {
    const auto line = firstNumber(rest, mark);
    if (!line.number || line.number->begin != 0) return std::nullopt;
    std::string_view after = trimmedSpaces(rest.substr(line.number->end));
    if (const auto currency = currencyAt(after); currency && currency->first == after.size()) {
      if (!currency->second.empty() || unit.empty()) {
        unit = currency->second;
        written = after;
      }
      after = {};
    }
    if (!after.empty()) return std::nullopt;
    found = *line.number;
  }
  // A sign inside parentheses is one too many: "(-5)" is no number.
  if (parenthesised) {
    if (rest.starts_with('-') || rest.starts_with('+') || rest.starts_with(kUnicodeMinus)) return std::nullopt;
    found.reading.value = -found.reading.value;
    if (found.reading.other) found.reading.other = -*found.reading.other;
  }
  if (found.unit.empty() && found.unitWritten.empty()) {
    found.unit = unit;
    found.unitWritten = written;
  }
  found.begin = 0;
  found.end = text.size();
  return found;
}

std::optional<Found> readUnit(std::string_view text) {
  const std::string_view unit = trimmedSpaces(text);
  if (unit.empty()) return std::nullopt;
  // What a unit cell says is what may follow a number.
  auto found = readValue("1 " + std::string(unit), DecimalMark::period);
  if (!found || found->reading != Reading{1}) return std::nullopt;
  if (found->factor == 1 && !found->scaleUnsure && found->unitWritten.empty()) return std::nullopt;
  found->end = text.size();
  return found;
}

namespace {

// Words in a label that name the scale of its number, compared caseless
// without a trailing period, a leading "$" or a trailing currency sign.
constexpr std::string_view kLabelScaleWords[] = {
    "tsd",     "tausend",  "thousand",  "thousands", "milliers",      "mille",     "keur",      "teur",
    "kusd",    "tusd",     "mio",       "million",   "millions",      "millionen", "millones",  "mill\xC3\xB3n",
    "meur",    "musd",     "mrd",       "milliarde", "milliarden",    "milliard",  "milliards", "bn",
    "billion", "billions", "billionen", "billones",  "bill\xC3\xB3n", "mil",
};
// Words that are a scale only abbreviated ("Mill.", "Bio."): "mill" and
// "Bio" are words of their own.
constexpr std::string_view kLabelScaleAbbreviations[] = {"mill", "bio"};
// Letters that are a scale with a currency beside them ("k\xE2\x82\xAC", "$M", "$MM",
// "Md\xE2\x82\xAC") or in parentheses ("(k)", "(Mn)").
constexpr std::string_view kLabelScaleLetters[] = {"k", "t", "m", "mm", "b", "mn", "md", "mds"};

bool isTokenBreak(char c) {
  return c == ' ' || c == '\t' || c == '(' || c == ')' || c == '[' || c == ']' || c == ',' || c == ':' || c == ';' ||
         c == '/' || c == '=' || c == '-';
}

}  // namespace

bool namesScale(std::string_view label) {
  const auto in = [](std::string_view token, const auto& table) {
    return std::any_of(std::begin(table), std::end(table),
                       [&](std::string_view w) { return token.size() == w.size() && startsWithNoCase(token, w); });
  };
  for (std::size_t i = 0; i < label.size();) {
    if (isTokenBreak(label[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < label.size() && !isTokenBreak(label[j])) ++j;
    std::string_view token = label.substr(i, j - i);
    const bool bracketed = i > 0 && (label[i - 1] == '(' || label[i - 1] == '[') && j < label.size() &&
                           (label[j] == ')' || label[j] == ']');
    i = j;
    bool currency = false;
    if (token.starts_with('$')) {
      token.remove_prefix(1);
      currency = true;
    }
    for (const std::string_view sign : {"\xE2\x82\xAC", "$", "\xC2\xA3"}) {
      if (token.ends_with(sign)) {
        token.remove_suffix(sign.size());
        currency = true;
      }
    }
    const bool abbreviated = token.ends_with('.');
    if (abbreviated) token.remove_suffix(1);
    if (in(token, kLabelScaleWords) || (abbreviated && in(token, kLabelScaleAbbreviations)) ||
        ((currency || bracketed) && in(token, kLabelScaleLetters))) {
      return true;
    }
  }
  return false;
}

std::string_view unitNamed(std::string_view word) {
  const std::string_view text = trimmedSpaces(word);
  if (text == "%") return "percent";
  for (const auto& [name, factor, unit] : kUnitWords) {
    if (factor == 1 && text.size() == name.size() && startsWithNoCase(text, name)) return unit;
  }
  // The suffixes that name a unit alone, as unit cells write them.
  for (const auto& [name, factor, unit] : kSuffixes) {
    if (factor == 1 && !unit.empty() && text == name) return unit;
  }
  return {};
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
