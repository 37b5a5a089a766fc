#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace bv {

// The hex colour texts of the workspace's theme: "#" and six hexadecimal
// digits, nothing trimmed.
namespace ThemeHexColor {

// "#" and the six digits in lower case, or none.
std::optional<std::string> normalized(std::string_view text);

// Red, green and blue, 0 to 255, or none when the text does not normalise.
std::optional<std::array<int, 3>> rgb(std::string_view text);

// WCAG 2 relative luminance of 0-255 channels.
double relativeLuminance(const std::array<int, 3>& rgb);

// WCAG 2 contrast ratio of two colours (1 to 21).
double contrastRatio(const std::array<int, 3>& a, const std::array<int, 3>& b);

// Contrast of the colour against white, as the tint rule measures it.
double contrastAgainstWhite(const std::array<int, 3>& rgb);

}  // namespace ThemeHexColor

}  // namespace bv
