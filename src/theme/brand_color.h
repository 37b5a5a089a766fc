#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bv {

// A colour in sRGB with its opacity; channels and opacity 0 to 1.
struct BrandColor {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;

  bool operator==(const BrandColor&) const = default;

  // Channels given out of 255, fully opaque.
  static constexpr BrandColor fromBytes(int red, int green, int blue) {
    return {red / 255.0, green / 255.0, blue / 255.0, 1.0};
  }
  // The colour of a theme hex text ("#" and six digits), or none.
  static std::optional<BrandColor> fromThemeHex(std::string_view hex);

  BrandColor opacity(double alpha) const { return {red, green, blue, alpha}; }
  // The CSS form, rgba(r, g, b, a) with 0-255 channels.
  std::string css() const;
};

}  // namespace bv
