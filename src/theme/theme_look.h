#pragma once

#include <optional>
#include <string>

#include "theme/theme_appearance.h"

namespace bv {

// How the app's own windows are drawn right now: what the stored appearance,
// the mode preference and the desktop's own light or dark choice make
// together. Everything that draws the theme or the brand reads this.
struct ThemeLook {
  // The workspace's palette; none while no appearance is stored (the
  // desktop's own colours then).
  std::optional<ThemePaletteID> palette;
  bool dark = false;
  // Background and surface colours, normalised hex; empty without a palette.
  std::string stage;
  std::string window;
  // The accent tint of native surfaces (ThemeAppearance::tintHex); none
  // when there is no appearance or the appearance has no tint.
  std::optional<std::string> tint;

  bool operator==(const ThemeLook&) const = default;

  // "<palette raw id or plain>-<light|dark>", the key of the look's style sheet.
  std::string key() const;
};

// The tint of text and marks on the look's surfaces (the tray panel's):
// the look's tint in a light look; in a dark one, where that tint is made
// for white and reads poorly, the palette's dark accent, else the tint,
// whichever reads at 4.5:1 or more on both the stage and the window colour;
// none when neither does (the desktop's own colour then).
std::optional<std::string> tintOnSurfaces(const ThemeLook& look);

// Light and dark follow the effective mode; "system" follows the desktop.
// The page's own stage and window colours are used when it shows the same
// variant, else the built-in palette's.
ThemeLook resolveThemeLook(const std::optional<ThemeAppearance>& appearance, ThemeModePreference effectiveMode,
                           bool desktopPrefersDark);

}  // namespace bv
