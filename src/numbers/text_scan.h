#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// The byte-level steps the number reading takes through a line: digits,
// spaces of any width, words compared without case. Each costs no more than
// what it steps over.
namespace bv::metric_number {

inline constexpr std::string_view kUnicodeMinus = "\xE2\x88\x92";

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// A decimal or grouping mark of either convention.
inline bool isMark(char c) { return c == ',' || c == '.'; }

// The length of the entry of `table` the text starts with; 0 for none.
template <std::size_t N>
std::size_t startsWithAny(std::string_view text, const std::array<std::string_view, N>& table) {
  for (auto entry : table) {
    if (text.starts_with(entry)) return entry.size();
  }
  return 0;
}

// How many digits stand from `i`.
std::size_t digitsAt(std::string_view text, std::size_t i);
// Where the spaces (of any width, tabs too) from `i` end.
std::size_t spacesAt(std::string_view text, std::size_t i);
// The text without the spaces at its end; walks back over the spaces only,
// so that asking about a prefix costs no more than its last spaces.
std::string_view withoutTrailingSpaces(std::string_view text);
std::string_view trimmedSpaces(std::string_view text);

// Whether what follows a number lets it stand: not a letter, digit,
// underscore, "%" or colon, nor a period before a digit.
bool standsAlone(std::string_view rest);
// Whether the character before digits keeps them from starting a number.
bool blocksStart(char before);

// Whether the text starts (ends) with `word`, which is in lower case,
// ignoring the case of ASCII letters.
bool startsWithNoCase(std::string_view text, std::string_view word);
bool endsWithNoCase(std::string_view text, std::string_view word);

}  // namespace bv::metric_number
