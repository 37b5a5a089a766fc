// Whether a label, title or header names the scale its numbers are written in.
#include <algorithm>
#include <iterator>
#include <optional>
#include <string>

#include "numbers/scale_and_unit_words.h"

#include "numbers/metric_number.h"
#include "numbers/text_scan.h"

namespace bv::metric_number {

namespace {

// Words in a label that name the scale of its number, compared caseless
// without a trailing period, a leading "$" or a trailing currency sign, with
// the power of ten they stand for; 0 for a word that means different
// amounts in the languages read ("billion": 10^9 in English, 10^12 in
// German; "mil": a thousand in Spanish, a million in casual English).
struct LabelScaleWord {
  std::string_view text;
  int powerOfTen;
};
constexpr LabelScaleWord kLabelScaleWords[] = {
    {"tsd", 3},
    {"tausend", 3},
    {"thousand", 3},
    {"thousands", 3},
    {"milliers", 3},
    {"mille", 3},
    {"keur", 3},
    {"teur", 3},
    {"kusd", 3},
    {"tusd", 3},
    {"mio", 6},
    {"million", 6},
    {"millions", 6},
    {"millionen", 6},
    {"millones", 6},
    {"mill\xC3\xB3n", 6},
    {"meur", 6},
    {"musd", 6},
    {"mrd", 9},
    {"milliarde", 9},
    {"milliarden", 9},
    {"milliard", 9},
    {"milliards", 9},
    {"bn", 9},
    {"billion", 0},
    {"billions", 0},
    {"billionen", 12},
    {"billones", 12},
    {"bill\xC3\xB3n", 12},
    {"mil", 0},
};
// Words that are a scale only abbreviated ("Mill.", "Bio."): "mill" and
// "Bio" are words of their own.
constexpr LabelScaleWord kLabelScaleAbbreviations[] = {{"mill", 6}, {"bio", 12}};
// Letters that are a scale with a currency beside them ("k\xE2\x82\xAC", "$M", "$MM",
// "Md\xE2\x82\xAC"). Alone in parentheses only those that are no unit's symbol
// are ("(k)", "(Mn)"): "(m)", "(mm)", "(t)" and "(b)" name metres,
// millimetres, tonnes and bytes as often.
constexpr LabelScaleWord kLabelScaleLetters[] = {{"k", 3}, {"t", 3},  {"m", 6},  {"mm", 6},
                                                 {"b", 9}, {"mn", 6}, {"md", 9}, {"mds", 9}};
constexpr LabelScaleWord kBracketedScaleLetters[] = {{"k", 3}, {"mn", 6}, {"md", 9}, {"mds", 9}};
// A scale written as the number it multiplies by: "in 1.000 \xE2\x82\xAC", "(in 1000
// EUR)", "($000)", "(in $000s)". Only with a currency, after "in" or an
// opening bracket: elsewhere such digits are a value ("(1.000)" a loss).
constexpr LabelScaleWord kNumeralScales[] = {{"1000", 3},   {"1.000", 3},     {"1'000", 3},
                                             {"000", 3},    {"1000000", 6},   {"1.000.000", 6},
                                             {"000000", 6}, {"1'000'000", 6}, {"000.000", 6}};

bool isTokenBreak(char c) {
  return c == ' ' || c == '\t' || c == '(' || c == ')' || c == '[' || c == ']' || c == ',' || c == ':' || c == ';' ||
         c == '/' || c == '=' || c == '-';
}

// The numeral scale of the token from `begin` to `end`, a "s" after it
// allowed ("$000s"): where a currency is glued to it or follows it, and "in"
// or an opening bracket comes before it.
const LabelScaleWord* numeralScale(std::string_view label, std::size_t begin, std::size_t end, bool glued) {
  std::string_view token = label.substr(begin, end - begin);
  if (token.starts_with('$')) token.remove_prefix(1);
  if (token.ends_with('s')) token.remove_suffix(1);
  for (const std::string_view sign : {"\xE2\x82\xAC", "$", "\xC2\xA3"}) {
    if (token.ends_with(sign)) token.remove_suffix(sign.size());
  }
  const LabelScaleWord* word = nullptr;
  for (const auto& scale : kNumeralScales) {
    if (token == scale.text) word = &scale;
  }
  if (!word) return nullptr;
  const std::string_view before = withoutTrailingSpaces(label.substr(0, begin));
  const bool opened = before.ends_with('(') || before.ends_with('[') || endsWithNoCase(before, " in") ||
                      endsWithNoCase(before, "(in") || (before.size() == 2 && startsWithNoCase(before, "in"));
  const std::string_view after = label.substr(spacesAt(label, end));
  const bool money = glued || currencyAt(after).has_value();
  return opened && money ? word : nullptr;
}

}  // namespace

std::optional<NamedScale> scaleNamed(std::string_view label) {
  const auto in = [](std::string_view token, const auto& table) -> const LabelScaleWord* {
    for (const auto& word : table) {
      if (token.size() == word.text.size() && startsWithNoCase(token, word.text)) return &word;
    }
    return nullptr;
  };
  for (std::size_t i = 0; i < label.size();) {
    if (isTokenBreak(label[i])) {
      ++i;
      continue;
    }
    const std::size_t begin = i;
    std::size_t j = i;
    while (j < label.size() && !isTokenBreak(label[j])) ++j;
    std::string_view token = label.substr(i, j - i);
    const bool bracketed = i > 0 && (label[i - 1] == '(' || label[i - 1] == '[');
    const bool closed = j < label.size() && (label[j] == ')' || label[j] == ']');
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
    const LabelScaleWord* word = in(token, kLabelScaleWords);
    if (!word && abbreviated) word = in(token, kLabelScaleAbbreviations);
    if (!word && currency) word = in(token, kLabelScaleLetters);
    if (!word && bracketed && closed) word = in(token, kBracketedScaleLetters);
    if (!word) word = numeralScale(label, begin, j, currency);
    if (!word) continue;
    // As written: what the brackets around it hold ("Mio. \xE2\x82\xAC" of "(Mio.
    // \xE2\x82\xAC)"), else the word with the currency after it ("Tsd. EUR").
    std::size_t from = begin;
    std::size_t to = j;
    const std::size_t open = label.substr(0, begin).find_last_of("([");
    const std::size_t close = label.find_first_of(")]", begin);
    if (open != std::string_view::npos && close != std::string_view::npos &&
        label.substr(open + 1, begin - open - 1).find_first_of(")]") == std::string_view::npos) {
      from = open + 1;
      to = close;
    } else {
      std::size_t next = spacesAt(label, to);
      if (const auto sign = currencyAt(label.substr(next)); sign && next < label.size()) to = next + sign->first;
    }
    return NamedScale{std::string(trimmedSpaces(label.substr(from, to - from))), word->powerOfTen};
  }
  return std::nullopt;
}

bool namesScale(std::string_view label) { return scaleNamed(label).has_value(); }

}  // namespace bv::metric_number
