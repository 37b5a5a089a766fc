/*
 * Derives the accent colours from a ThemeLook: the theme's tint, parsed from its hex text, when
 * the look has a palette and a tint; otherwise fixed brand colours.
 */
#include "theme/brand.h"

namespace bv::Brand {

namespace {

constexpr BrandColor kWhite{1, 1, 1, 1};
constexpr double kLightTintLuma = 0.62;

std::optional<BrandColor> themeTint(const ThemeLook& look) {
  // A tint text that fromThemeHex rejects also gives none, so callers fall back to their defaults.
  if (!look.palette || !look.tint) return std::nullopt;
  return BrandColor::fromThemeHex(*look.tint);
}

}  // namespace

BrandColor tint(const ThemeLook& look) { return themeTint(look).value_or(defaultTint); }

Ember ember(const ThemeLook& look) {
  if (!look.palette) return {BrandColor{0.64, 0.29, 0.18, 1}, rust};
  const BrandColor color = tint(look);
  return {color.opacity(0.82), color};
}

BrandColor onAccent(const ThemeLook& look) {
  const auto color = themeTint(look);
  if (!color) return kWhite;
  // Luma of the 0-255 channels as they are, without linearising.
  const double luma = 0.2126 * color->red + 0.7152 * color->green + 0.0722 * color->blue;
  return luma > kLightTintLuma ? darkText : kWhite;
}

}  // namespace bv::Brand
