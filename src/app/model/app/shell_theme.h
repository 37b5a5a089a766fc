#pragma once

#include "app/model/app/shell_window.h"
#include "theme/theme_appearance.h"

namespace bv {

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
