#include "core/text/trim.h"

#include <unicode/utf8.h>

#include <cstdint>

#include "core/text/character_classes.h"

namespace bv::text {

namespace {

// The only ASCII space separator is U+0020, so ASCII needs no look-up in
// the character classes.
bool isWhitespace(UChar32 c) {
  if (c < 0x80) return c == 0x09 || c == 0x20;
  return (detail::characterClass(static_cast<char32_t>(c)) & detail::kSpaceSeparator) != 0;
}

bool isWhitespaceOrNewline(UChar32 c) {
  return isWhitespace(c) || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The code point that ends at `end`, stepping `end` back to its start; a
// negative value when the bytes before `end` are ill-formed.
UChar32 previousCodePoint(const uint8_t* s, int64_t begin, int64_t& end) {
  int64_t start = end - 1;
  while (start > begin && end - start < 4 && U8_IS_TRAIL(s[start])) --start;
  int64_t next = start;
  UChar32 c;
  U8_NEXT(s, next, end, c);
  if (next != end) return -1;
  end = start;
  return c;
}

// Ill-formed bytes decode to a negative value, which no predicate accepts,
// so they are never trimmed.
template <typename Predicate>
std::string trim(std::string_view text, Predicate trimmed) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int64_t length = static_cast<int64_t>(text.size());
  int64_t begin = 0;
  while (begin < length) {
    int64_t next = begin;
    UChar32 c;
    U8_NEXT(s, next, length, c);
    if (!trimmed(c)) break;
    begin = next;
  }
  int64_t end = length;
  while (end > begin) {
    int64_t previous = end;
    if (!trimmed(previousCodePoint(s, begin, previous))) break;
    end = previous;
  }
  return std::string(text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin)));
}

}  // namespace

std::string trimWhitespace(std::string_view text) { return trim(text, isWhitespace); }

std::string trimWhitespaceAndNewlines(std::string_view text) { return trim(text, isWhitespaceOrNewline); }

}  // namespace bv::text
