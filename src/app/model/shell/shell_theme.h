#pragma once

#include <string_view>
#include <utility>

#include "app/model/shell/shell_window.h"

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

enum class ThemeModePreference { light, dark, system };
inline constexpr std::pair<std::string_view, ThemeModePreference> kThemeModePreferenceRawValues[] = {
    {"light", ThemeModePreference::light},
    {"dark", ThemeModePreference::dark},
    {"system", ThemeModePreference::system},
};

// What the app model uses of the theme store. Main thread.
class ShellThemeStore {
 public:
  virtual ~ShellThemeStore() = default;
  // The web workspace pushed a theme that was saved.
  virtual bool hasAppearance() const = 0;
  // Applies the saved theme to the window; nothing without one.
  virtual void applyAppearance(ShellWindow& window) = 0;
  virtual void saveModePreference(ThemeModePreference mode) = 0;
  // The saved palette (the default palette without one) and mode.
  virtual ThemePaletteID currentPalette() const = 0;
  virtual ThemeModePreference effectiveModePreference() const = 0;
};

}  // namespace bv
