#pragma once

#include <string>
#include <string_view>

namespace bv::text {

// Both trims remove code points from both ends only.

// Spaces and tabs: general category Zs (space, NBSP, the en/em spaces, …)
// and U+0009. U+200B ZERO WIDTH SPACE is not among them.
std::string trimWhitespace(std::string_view text);

// The set above plus the newlines U+000A–U+000D, U+0085, U+2028 and U+2029.
std::string trimWhitespaceAndNewlines(std::string_view text);

}  // namespace bv::text
