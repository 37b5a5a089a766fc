/*
 * Byte-level scanning helpers that the number reader builds on. They find runs of digits and of
 * the spaces that may part a number from its suffix, trim those spaces, match words without regard
 * to ASCII case, and test whether a word or number is bounded. UTF-8 is not decoded: multibyte
 * spaces and marks are matched as byte sequences.
 */
#include "numbers/text_scan.h"

#include "numbers/metric_number.h"

namespace bv::metric_number {

namespace {

// Space that may stand between a number and its suffix.
constexpr std::array<std::string_view, 6> kSpaces = {" ",           "\t", "\xC2\xA0", "\xE2\x80\xAF", "\xE2\x80\x89",
                                                     "\xE2\x80\x87"};

constexpr std::array<std::string_view, 13> kBidiMarks = {
    "\xD8\x9C",     "\xE2\x80\x8E", "\xE2\x80\x8F", "\xE2\x80\xAA", "\xE2\x80\xAB", "\xE2\x80\xAC", "\xE2\x80\xAD",
    "\xE2\x80\xAE", "\xE2\x81\xA6", "\xE2\x81\xA7", "\xE2\x81\xA8", "\xE2\x81\xA9", "\xEF\xBB\xBF"};

}  // namespace

// The count of ASCII digits from i; 0 when i is at or past the end.
std::size_t digitsAt(std::string_view text, std::size_t i) {
  std::size_t n = 0;
  while (i + n < text.size() && isDigit(text[i + n])) ++n;
  return n;
}

// Returns the index past the spaces, not their count as digitsAt does.
std::size_t spacesAt(std::string_view text, std::size_t i) {
  while (const std::size_t space = startsWithAny(text.substr(i), kSpaces)) i += space;
  return i;
}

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
    // Each pass removes one space, so "5 \xC2\xA0" loses both.
    if (!trimmed) break;
  }
  return text;
}

std::string_view trimmedSpaces(std::string_view text) { return withoutTrailingSpaces(text.substr(spacesAt(text, 0))); }

// An empty rest is a boundary. A period ends the word unless a digit follows: "." stands alone,
// ".5" does not.
bool standsAlone(std::string_view rest) {
  if (rest.empty()) return true;
  const char c = rest.front();
  if (isAsciiLetter(c) || isDigit(c) || c == '_' || c == '%' || c == ':') return false;
  return !(c == '.' && rest.size() > 1 && isDigit(rest[1]));
}

bool blocksStart(char before) {
  return isAsciiLetter(before) || isDigit(before) || before == '_' || before == '.' || before == ':';
}

// Only the text is folded to lower case, so `word` must be written in lower case. Non-ASCII bytes
// must match exactly.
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

std::string withoutBidiMarks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // Every mark starts with a UTF-8 lead byte of 0xC0 or more, so other bytes skip the table.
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
