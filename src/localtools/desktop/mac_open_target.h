#pragma once

#include <string>
#include <string_view>

#include "localtools/tool_input.h"

namespace bv {

// What the open tool is asked to open: a link, or a file in an approved folder.
struct MacOpenTarget {
  std::string url;  // an https link, or empty for a file
  std::string scopeId;
  std::string relativePath;
  bool operator==(const MacOpenTarget&) const = default;
};

namespace MacInput {
// "url" alone, or "scopeId" with "relativePath"; otherwise invalidInput.
MacOpenTarget openTarget(const ToolInput& input);
// A plain https link: no white space, control character or backslash, a
// host, no user or password part; otherwise invalidInput.
std::string httpsURL(std::string_view text);
}  // namespace MacInput

}  // namespace bv
