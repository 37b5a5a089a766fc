#include "theme/brand_color.h"

#include <algorithm>
#include <cmath>

#include "core/text/number_text.h"
#include "theme/theme_hex_color.h"

namespace bv {

std::optional<BrandColor> BrandColor::fromThemeHex(std::string_view hex) {
  const auto rgb = ThemeHexColor::rgb(hex);
  if (!rgb) return std::nullopt;
  return fromBytes((*rgb)[0], (*rgb)[1], (*rgb)[2]);
}

std::string BrandColor::css() const {
  const auto byte = [](double c) { return text::decimal(std::lround(std::clamp(c, 0.0, 1.0) * 255)); };
  // Three decimals are finer than any screen shows; the text never follows
  // the locale, or a comma-decimal one would make GTK reject the sheet.
  const double opacity = std::round(std::clamp(alpha, 0.0, 1.0) * 1000) / 1000;
  return "rgba(" + byte(red) + ", " + byte(green) + ", " + byte(blue) + ", " + text::shortestDecimal(opacity) + ")";
}

}  // namespace bv
