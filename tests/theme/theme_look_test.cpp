#include "theme/theme_look.h"

#include <gtest/gtest.h>

#include "theme/theme_hex_color.h"
#include "theme/theme_palettes.h"

namespace bv {
namespace {

double contrast(const std::string& a, const std::string& b) {
  return ThemeHexColor::contrastRatio(*ThemeHexColor::rgb(a), *ThemeHexColor::rgb(b));
}

// The tray panel's tinted text in every palette: a light look keeps the
// tint; in a dark one the tint, made for white, would be dim on the dark
// surfaces, so the colour taken reads at 4.5:1 on both of them.
TEST(TintOnSurfaces, ReadsOnTheLooksSurfacesInEveryPalette) {
  for (ThemePaletteID palette : ThemePalettes::kAll) {
    for (bool dark : {false, true}) {
      const auto colors = ThemePalettes::colors(palette, dark);
      const auto appearance =
          ThemeAppearance::make(palette, dark, false, colors.stage, colors.window, colors.accent, {});
      const ThemeLook look =
          resolveThemeLook(appearance, dark ? ThemeModePreference::dark : ThemeModePreference::light, false);
      const auto tint = tintOnSurfaces(look);
      if (!dark) {
        EXPECT_EQ(tint, look.tint) << look.key();
        continue;
      }
      ASSERT_TRUE(tint) << look.key();
      EXPECT_GE(contrast(*tint, look.stage), 4.5) << look.key();
      EXPECT_GE(contrast(*tint, look.window), 4.5) << look.key();
    }
  }
  // Without a palette the desktop's own colours stand.
  EXPECT_EQ(tintOnSurfaces(resolveThemeLook(std::nullopt, ThemeModePreference::dark, false)), std::nullopt);
}

}  // namespace
}  // namespace bv
