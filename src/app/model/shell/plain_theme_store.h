#pragma once

#include "app/model/web/shell_appearance_receiver.h"
#include "app/model/shell/shell_theme.h"
#include "app/model/views/theme_menu_state.h"

namespace bv {

// Stands where the workspace theme store goes until it exists: no theme is
// ever stored, so windows keep the plain toolkit look; the chosen mode is
// kept for the menu until the app quits. The workspace's themes are taken
// and dropped.
class PlainThemeStore final : public ShellThemeStore, public ThemeMenuState, public ShellAppearanceReceiver {
 public:
  bool saveShellAppearance(const json::Object&) override { return false; }
  bool hasAppearance() const override { return false; }
  void applyAppearance(ShellWindow&) override {}
  void saveModePreference(ThemeModePreference mode) override { mode_ = mode; }

  ThemePaletteID currentPalette() const override { return ThemePaletteID::defaultPalette; }
  ThemeModePreference effectiveModePreference() const override { return mode_; }

 private:
  ThemeModePreference mode_ = ThemeModePreference::system;
};

}  // namespace bv
