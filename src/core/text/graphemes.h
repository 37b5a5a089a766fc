#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bv::text {

// Counts and cuts in user-perceived characters (extended grapheme clusters):
// "e" + U+0301, an emoji ZWJ family, a regional-indicator flag and CR LF are
// one character each. Ill-formed UTF-8 is read as repaired (each bad sequence
// one U+FFFD). Safe from any thread.

size_t graphemeCount(std::string_view text);

// The first `n` characters (the whole text when it has fewer), as valid UTF-8,
// and no more of them than fit in `maxBytes` (a character is never split).
std::string graphemePrefix(std::string_view text, size_t n, size_t maxBytes = SIZE_MAX);

}  // namespace bv::text
