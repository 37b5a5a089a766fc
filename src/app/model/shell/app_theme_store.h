#pragma once

#include "app/model/app/shell_theme.h"
#include "app/model/menu/theme_menu_state.h"
#include "app/model/web/shell_appearance_receiver.h"
#include "theme/theme_appearance_store.h"

namespace bv {

// The app's one theme store, with the faces the app model, the workspace
// page and the Theme menu use. The theme kit sits below the app and knows
// none of them. Main thread.
class AppThemeStore final : public ThemeAppearanceStore,
                            public ShellThemeStore,
                            public ShellAppearanceReceiver,
                            public ThemeMenuState {
 public:
  using ThemeAppearanceStore::ThemeAppearanceStore;

  bool hasAppearance() const override { return ThemeAppearanceStore::hasAppearance(); }
  // Every window shares one look, so drawing it on one draws it on all.
  void applyAppearance(ShellWindow&) override { ThemeAppearanceStore::applyAppearance(); }
  void saveModePreference(ThemeModePreference mode) override { ThemeAppearanceStore::saveModePreference(mode); }
  ThemePaletteID currentPalette() const override { return ThemeAppearanceStore::currentPalette(); }
  ThemeModePreference effectiveModePreference() const override {
    return ThemeAppearanceStore::effectiveModePreference();
  }
  bool saveShellAppearance(const json::Object& body) override {
    return ThemeAppearanceStore::saveShellAppearance(body);
  }
};

}  // namespace bv
