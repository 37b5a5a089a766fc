#pragma once

#include "app/model/app/shell_theme.h"

namespace bv {

// What the Theme menu reads of the theme store to mark its items.
class ThemeMenuState {
 public:
  virtual ~ThemeMenuState() = default;
  // The stored appearance's palette; the default palette without one.
  virtual ThemePaletteID currentPalette() const = 0;
  virtual ThemeModePreference effectiveModePreference() const = 0;
};

}  // namespace bv
