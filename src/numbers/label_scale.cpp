// Whether a label, title or header names the scale its numbers are written in.
#include <algorithm>
#include <iterator>

#include "numbers/metric_number.h"
#include "numbers/text_scan.h"

namespace bv::metric_number {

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

}  // namespace bv::metric_number
