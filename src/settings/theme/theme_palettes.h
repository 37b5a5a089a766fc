#pragma once

#include <string>

#include "app/model/shell/shell_theme.h"

namespace bv {

// One variant of a built-in palette; normalised hex texts.
struct ThemePaletteColors {
  std::string stage;
  std::string window;
  std::string accent;
  bool operator==(const ThemePaletteColors&) const = default;
};

namespace ThemePalettes {

// The built-in palettes, in the order the pickers list them.
inline constexpr ThemePaletteID kAll[] = {ThemePaletteID::defaultPalette, ThemePaletteID::glacier,
                                          ThemePaletteID::grove, ThemePaletteID::orchid, ThemePaletteID::graphite};

ThemePaletteColors colors(ThemePaletteID palette, bool dark);

}  // namespace ThemePalettes

}  // namespace bv
