#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bv {

// The text split at every line break: line feed, carriage return, vertical
// tab, form feed, U+0085, U+2028 and U+2029 (a CR LF pair gives an empty
// line between, which the parser skips).
std::vector<std::string> splitLines(std::string_view text);

}  // namespace bv
