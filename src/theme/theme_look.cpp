/*
 * Builds ThemeLook values and reads them back. resolveThemeLook settles light or dark from the
 * mode preference and the desktop, then fills in the palette, stage, window and tint from the
 * stored appearance. tintOnSurfaces then checks candidate tints with ThemeHexColor contrast
 * against that look's stage and window colours. key names a look for its style sheet.
 */
#include "theme/theme_look.h"

#include <vector>

#include "core/json/enum_table.h"
#include "theme/theme_hex_color.h"
#include "theme/theme_palettes.h"

namespace bv {

std::string ThemeLook::key() const {
  // The name comes from the palette's raw value in kThemePaletteIDRawValues, or "plain" when there
  // is no palette, giving keys such as "orchid-dark" or "plain-light".
  const std::string name = palette ? std::string(rawValue(*palette, kThemePaletteIDRawValues)) : "plain";
  return name + (dark ? "-dark" : "-light");
}

std::optional<std::string> tintOnSurfaces(const ThemeLook& look) {
  // Light looks and looks without a palette return the stored tint as it is, with no contrast
  // check.
  if (!look.dark || !look.palette) return look.tint;
  const auto stage = ThemeHexColor::rgb(look.stage);
  const auto window = ThemeHexColor::rgb(look.window);
  // If the stage or window text does not parse as hex, there is nothing to measure against, so the
  // stored tint is returned.
  if (!stage || !window) return look.tint;
  // The palette's dark accent is tried first, so it wins whenever both it and the stored tint
  // pass.
  std::vector<std::string> candidates{ThemePalettes::colors(*look.palette, true).accent};
  if (look.tint) candidates.push_back(*look.tint);
  for (const std::string& candidate : candidates) {
    const auto rgb = ThemeHexColor::rgb(candidate);
    // A candidate must reach 4.5:1 against both surfaces. A candidate that does not parse is
    // skipped.
    if (rgb && ThemeHexColor::contrastRatio(*rgb, *stage) >= 4.5 && ThemeHexColor::contrastRatio(*rgb, *window) >= 4.5)
      return candidate;
  }
  // No tint is returned when no candidate passes, and callers then fall back to the desktop's
  // colour.
  return std::nullopt;
}

ThemeLook resolveThemeLook(const std::optional<ThemeAppearance>& appearance, ThemeModePreference effectiveMode,
                           bool desktopPrefersDark) {
  ThemeLook look;
  switch (effectiveMode) {
    case ThemeModePreference::light: look.dark = false; break;
    case ThemeModePreference::dark: look.dark = true; break;
    case ThemeModePreference::system: look.dark = desktopPrefersDark; break;
  }
  if (!appearance) return look;
  look.palette = appearance->palette;
  // When the stored appearance was captured in the same variant, its own stage and window colours
  // are kept. Otherwise the built-in palette supplies that variant's colours; for example, a light
  // appearance under dark mode takes the palette's dark stage and window.
  if (appearance->dark == look.dark) {
    look.stage = appearance->stage;
    look.window = appearance->window;
  } else {
    const ThemePaletteColors colors = ThemePalettes::colors(appearance->palette, look.dark);
    look.stage = colors.stage;
    look.window = colors.window;
  }
  // The tint comes from the appearance whichever variant was resolved.
  look.tint = appearance->tintHex();
  return look;
}

}  // namespace bv
