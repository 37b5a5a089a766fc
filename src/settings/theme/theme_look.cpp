/*
 * Works out the theme look. The effective mode decides between dark and light, and a saved
 * appearance adds its palette, its colours and its tint. key() names the look by palette and mode,
 * using plain when there is no palette.
 */
#include "settings/theme/theme_look.h"

#include "core/json/enum_table.h"
#include "settings/theme/theme_appearance_store.h"
#include "settings/theme/theme_palettes.h"

namespace bv {

std::string ThemeLook::key() const {
  const std::string name = palette ? std::string(rawValue(*palette, kThemePaletteIDRawValues)) : "plain";
  return name + (dark ? "-dark" : "-light");
}

ThemeLook resolveThemeLook(const std::optional<ThemeAppearance>& appearance, ThemeModePreference effectiveMode,
                           bool desktopPrefersDark) {
  ThemeLook look;
  switch (effectiveMode) {
    case ThemeModePreference::light: look.dark = false; break;
    case ThemeModePreference::dark: look.dark = true; break;
    case ThemeModePreference::system: look.dark = desktopPrefersDark; break;
  }
  // Without a saved appearance, the look has only its mode.
  if (!appearance) return look;
  look.palette = appearance->palette;
  // Saved colours belong to the mode they were saved in. When the mode now differs, the palette's
  // own variant for this mode is used; an appearance saved light, shown dark, takes
  // colors(palette, true).
  if (appearance->dark == look.dark) {
    look.stage = appearance->stage;
    look.window = appearance->window;
  } else {
    const ThemePaletteColors colors = ThemePalettes::colors(appearance->palette, look.dark);
    look.stage = colors.stage;
    look.window = colors.window;
  }
  look.tint = ThemeAppearanceStore::tintHex(*appearance);
  return look;
}

}  // namespace bv
