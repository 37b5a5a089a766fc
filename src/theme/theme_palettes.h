#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace bv {

// The palettes of the web workspace.
enum class ThemePaletteID { defaultPalette, glacier, grove, orchid, graphite };
inline constexpr std::pair<std::string_view, ThemePaletteID> kThemePaletteIDRawValues[] = {
    {"default", ThemePaletteID::defaultPalette},
    {"glacier", ThemePaletteID::glacier},
    {"grove", ThemePaletteID::grove},
    {"orchid", ThemePaletteID::orchid},
    {"graphite", ThemePaletteID::graphite},
};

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
