#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

// Calls `line` for each piece of the text between line breaks: line feed,
// carriage return, vertical tab, form feed, U+0085, U+2028 and U+2029 (a CR
// LF pair gives an empty line between, which the parser skips). The views
// point into `text`. Stops early when `line` returns false.
void forEachLine(std::string_view text, const std::function<bool(std::string_view)>& line);

// The same lines as copies.
std::vector<std::string> splitLines(std::string_view text);

}  // namespace bv
