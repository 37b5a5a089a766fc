#pragma once

#include <optional>
#include <string>

namespace bv {

// The hex colour ("#" and six hexadecimal digits) when it is one; none
// means the desktop's accent colour.
std::optional<std::string> validThemeHex(const std::optional<std::string>& hex);

}  // namespace bv
