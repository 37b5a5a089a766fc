#pragma once

#include <string>
#include <string_view>

namespace bv::text {

// Full Unicode case folding for caseless comparison ("ß" folds to "ss",
// "İ" to "i" + U+0307). Not for display.
std::string foldCase(std::string_view text);

// Lower case by the root locale's rules, the same in every user locale.
std::string lowercased(std::string_view text);

}  // namespace bv::text
