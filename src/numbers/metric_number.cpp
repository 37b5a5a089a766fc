// Reading the numbers of a line, a cell or a unit cell: the sign and
// currency before the digits, the digits, and the scale and unit after them.
#include "numbers/metric_number.h"

#include <algorithm>

#include "numbers/grouped_digits.h"
#include "numbers/scale_and_unit_words.h"
#include "numbers/text_scan.h"
#include "numbers/weeks_and_dates.h"

namespace bv::metric_number {

namespace {

// The sign and currency sign before a number's digits.
struct Lead {
  // Where the digits would start.
  std::size_t digits = 0;
  // Where a search goes on when no number starts here: past the sign, a
  // multi-byte minus whole.
  std::size_t resume = 0;
  bool negative = false;
  bool dollar = false;
};

Lead leadAt(std::string_view line, std::size_t begin) {
  Lead lead{.digits = begin, .resume = begin + 1};
  std::size_t& i = lead.digits;
  if (line[i] == '-' || line[i] == '+') {
    lead.negative = line[i] == '-';
    ++i;
  } else if (line.substr(i).starts_with(kUnicodeMinus)) {
    lead.negative = true;
    i += kUnicodeMinus.size();
    lead.resume = i;
  }
  lead.dollar = i < line.size() && line[i] == '$';
  if (lead.dollar) {
    ++i;
  } else if (i > begin) {
    // The sign stays with the number across its currency: "-\xE2\x82\xAC5".
    for (const std::string_view currency : {"\xE2\x82\xAC", "\xC2\xA3"}) {
      if (line.substr(i).starts_with(currency)) i += currency.size();
    }
  }
  return lead;
}

// The end of a week's number or a date at `i`, digits that name a time and
// hold no value; 0 for none.
std::size_t timeAt(std::string_view line, std::size_t i) {
  const std::size_t week = followsWeekWord(line.substr(0, i)) ? weekAt(line, i) : 0;
  if (week != 0) return week;
  if (followsPageWord(line.substr(0, i))) {
    const std::size_t digits = digitsAt(line, i);
    if (digits <= 4 && standsAlone(line.substr(i + digits))) return i + digits;
  }
  const std::size_t monthYear = monthYearAt(line, i);
  return monthYear != 0 ? monthYear : dateAt(line, i);
}

// What follows a number's digits: a scale word, or else a suffix ("1,2
// Mio.", "5k", "250ms"), then a unit word ("12,345 USD", "1.2M usd", "1,2
// Mio. $").
struct Tail {
  const ScaleWord* scaleWord = nullptr;
  const Scale* suffix = nullptr;
  const Scale* word = nullptr;
  std::size_t wordAt = 0;
  // Where the number ends with them; the digits' end when there are none.
  std::size_t end = 0;

  bool any() const { return scaleWord || suffix || word; }
};

Tail tailAt(std::string_view line, std::size_t digitsEnd) {
  Tail tail;
  std::size_t end = spacesAt(line, digitsEnd);
  tail.scaleWord = scaleWordAt(line.substr(end));
  if (tail.scaleWord) {
    end += tail.scaleWord->text.size();
  } else {
    tail.suffix = suffixAt(line.substr(end));
    if (tail.suffix) end += tail.suffix->text.size();
  }
  const bool scaled = tail.scaleWord || tail.suffix;
  // A suffix that names a unit takes no unit word after it.
  if (!tail.suffix || tail.suffix->unit.empty()) {
    tail.wordAt = spacesAt(line, scaled ? end : digitsEnd);
    tail.word = unitWordAt(line.substr(tail.wordAt));
    if (tail.word) end = tail.wordAt + tail.word->text.size();
  }
  tail.end = tail.any() ? end : digitsEnd;
  return tail;
}

// The number with what its tail and a "$" before it say of its scale and unit.
Found foundNumber(std::string_view line, std::size_t begin, Reading reading, bool dollar, const Tail& tail) {
  Found found;
  found.begin = begin;
  found.end = tail.end;
  found.reading = reading;
  if (tail.scaleWord && tail.scaleWord->factor == 0) found.scaleUnsure = true;
  if (tail.scaleWord && tail.scaleWord->factor != 0) found.factor = tail.scaleWord->factor;
  if (tail.suffix) {
    found.factor *= tail.suffix->factor;
    if (!tail.suffix->unit.empty()) {
      found.unit = tail.suffix->unit;
      found.unitWritten = tail.suffix->text;
    }
  }
  if (tail.word) {
    found.factor *= tail.word->factor;
    found.unit = tail.word->unit;
    found.unitWritten = line.substr(tail.wordAt, tail.word->text.size());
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
  return found;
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
  const Lead lead = leadAt(line, begin);
  out.resume = lead.resume;
  const std::size_t i = lead.digits;
  if (i >= line.size() || !isDigit(line[i])) return out;
  // A week's number or a date is no value: the search goes on after it.
  if (const std::size_t time = i == begin ? timeAt(line, i) : 0) {
    out.time = true;
    out.resume = time;
    return out;
  }
  const Numeral numeral = numeralAt(line, i);
  // Every later start inside these digits would end where this one does.
  out.resume = numeral.end;
  const auto reading =
      numeral.malformed ? std::nullopt : readNumeral(line.substr(i, numeral.end - i), lead.negative, "", mark);
  if (!reading) {
    out.malformed = true;
    return out;
  }
  const Tail tail = tailAt(line, numeral.end);
  const bool stands = tail.any() || spacesAt(line, numeral.end) > numeral.end || standsAlone(line.substr(numeral.end));
  if (!stands) return out;
  // "(1.234)" in a line may be a loss or an aside: no value rather than a
  // guess. A cell in parentheses is a loss (readValue).
  const std::size_t close = spacesAt(line, tail.end);
  if (begin > 0 && line[begin - 1] == '(' && close < line.size() && line[close] == ')') {
    out.malformed = true;
    return out;
  }
  out.found = foundNumber(line, begin, *reading, lead.dollar, tail);
  return out;
}

}  // namespace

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
    const std::size_t end = timeAt(line, at);
    if (end == 0) ++digits;
    at = end != 0 ? end : at + n;
  }
  return {std::nullopt, false, digits == 0};
}

namespace {

constexpr std::string_view kEnDash = "\xE2\x80\x93";

// A minus as people write one apart from the digits: before the number with
// spaces or its currency between ("- 5,00", "-\xE2\x82\xAC 5,00"), as an en dash
// ("\xE2\x80\x93""5 %"), or after it, as accounting programs print it ("1.234,56-").
// The text without it, or none when it has none of these.
std::optional<std::string_view> withoutWrittenMinus(std::string_view text) {
  if (text.size() > 1 && text.back() == '-') return trimmedSpaces(text.substr(0, text.size() - 1));
  // A minus or U+2212 directly before the digits (or a "$") is the number's
  // own; an en dash never is.
  for (const std::string_view sign : {std::string_view("-"), kUnicodeMinus, kEnDash}) {
    if (!text.starts_with(sign)) continue;
    const std::string_view rest = text.substr(sign.size());
    const bool own = sign != kEnDash && !rest.empty() && (isDigit(rest.front()) || rest.front() == '$');
    return own ? std::nullopt : std::optional(trimmedSpaces(rest));
  }
  return std::nullopt;
}

std::optional<Found> readUnsignedValue(std::string_view text, DecimalMark mark);

}  // namespace

std::optional<Found> readValue(std::string_view text, DecimalMark mark) {
  const std::string_view trimmed = trimmedSpaces(text);
  const auto unsignedPart = withoutWrittenMinus(trimmed);
  if (!unsignedPart) return readUnsignedValue(text, mark);
  if (unsignedPart->empty() || unsignedPart->starts_with('-') || unsignedPart->starts_with('+') ||
      unsignedPart->starts_with(kUnicodeMinus) || unsignedPart->starts_with(kEnDash) ||
      unsignedPart->starts_with('(') || unsignedPart->ends_with('-')) {
    return std::nullopt;
  }
  auto found = readUnsignedValue(*unsignedPart, mark);
  if (!found) return std::nullopt;
  found->reading.value = -found->reading.value;
  if (found->reading.other) found->reading.other = -*found->reading.other;
  found->end = text.size();
  return found;
}

namespace {

std::optional<Found> readUnsignedValue(std::string_view text, DecimalMark mark) {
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

}  // namespace

LineNumbers numbersOf(std::string_view line, DecimalMark mark) {
  LineNumbers out;
  std::size_t at = 0;
  while (at < line.size()) {
    const LineNumber next = firstNumber(line.substr(at), mark);
    if (next.malformed) {
      out.malformed = true;
      break;
    }
    if (!next.number) {
      out.onlyWeeksAndDates = out.numbers.empty() && next.onlyWeeksAndDates;
      break;
    }
    Found found = *next.number;
    found.begin += at;
    found.end += at;
    at = std::max(found.end, at + 1);
    out.numbers.push_back(std::move(found));
  }
  return out;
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

}  // namespace bv::metric_number
