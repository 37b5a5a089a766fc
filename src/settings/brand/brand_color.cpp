/*
 * Builds a BrandColor from a theme hex text through its three byte channels, and writes it out as
 * a CSS rgba() text with every channel clamped to 0–1.
 */
#include "settings/brand/brand_color.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "settings/theme/theme_hex_color.h"

namespace bv {

std::optional<BrandColor> BrandColor::fromThemeHex(std::string_view hex) {
  const auto rgb = ThemeHexColor::rgb(hex);
  if (!rgb) return std::nullopt;
  return fromBytes((*rgb)[0], (*rgb)[1], (*rgb)[2]);
}

std::string BrandColor::css() const {
  // For example, 0.5 becomes lround(127.5) = 128, and 1.2 clamps to 1 and gives 255.
  const auto byte = [](double c) { return static_cast<int>(std::lround(std::clamp(c, 0.0, 1.0) * 255)); };
  char text[64];
  std::snprintf(text, sizeof text, "rgba(%d, %d, %d, %.3g)", byte(red), byte(green), byte(blue),
                std::clamp(alpha, 0.0, 1.0));
  return text;
}

}  // namespace bv
