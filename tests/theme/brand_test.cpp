/*
 * Checks the brand computations that turn a resolved theme look into colours and sizes: the ember
 * gradient and the text on it, the primary button's states, the backdrop's radial layers, the icon
 * mark's breathing, and the CSS form of colours. Looks with a palette come from lookOf, which runs
 * make and resolveThemeLook with the palette's own colours, so each expected value follows from
 * the palette table. A default-constructed ThemeLook stands for no appearance at all.
 */
#include <gtest/gtest.h>

#include "support/scoped_locale.h"
#include "theme/brand_looks.h"
#include "theme/theme_appearance_store.h"
#include "theme/theme_palettes.h"

namespace bv {
namespace {

// The look the store would give for an appearance shown as it reports it.
ThemeLook lookOf(ThemePaletteID palette, bool dark, bool tiger, const char* accent) {
  const auto colors = ThemePalettes::colors(palette, dark);
  const auto appearance = ThemeAppearance::make(palette, dark, tiger, colors.stage, colors.window, accent, {});
  // The mode preference matches the dark flag, so the resolved look stays on the variant asked
  // for.
  return resolveThemeLook(appearance, dark ? ThemeModePreference::dark : ThemeModePreference::light, false);
}

// Each channel is compared within 1e-9, because values such as 200 / 255 are computed fractions.
// `what` labels the failing check.
void expectColor(const BrandColor& actual, double r, double g, double b, double a, const std::string& what) {
  EXPECT_NEAR(actual.red, r, 1e-9) << what;
  EXPECT_NEAR(actual.green, g, 1e-9) << what;
  EXPECT_NEAR(actual.blue, b, 1e-9) << what;
  EXPECT_NEAR(actual.alpha, a, 1e-9) << what;
}

TEST(Brand, EmberAndTextFollowTheThemeTint) {
  const BrandColor white{1, 1, 1, 1};
  // No appearance: the fixed ember and white text.
  const ThemeLook none;
  EXPECT_EQ(Brand::ember(none), (Brand::Ember{{0.64, 0.29, 0.18, 1}, Brand::rust}));
  EXPECT_EQ(Brand::onAccent(none), white);
  EXPECT_EQ(Brand::tint(none), Brand::defaultTint);

  // Graphite without tiger has no tint: the default tint, white text.
  const ThemeLook graphite = lookOf(ThemePaletteID::graphite, false, false, "#181b1e");
  ASSERT_FALSE(graphite.tint);
  // With no tint, the gradient has the same shape as with a tint: the default tint at 0.82
  // opacity, then the default tint itself.
  EXPECT_EQ(Brand::ember(graphite), (Brand::Ember{Brand::defaultTint.opacity(0.82), Brand::defaultTint}));
  EXPECT_EQ(Brand::onAccent(graphite), white);

  // A tint: the gradient runs in it; dark text only on a light tint.
  const ThemeLook glacier = lookOf(ThemePaletteID::glacier, true, false, "#7ba7e0");
  // #285b9a is the tint the store gives glacier's dark accent #7ba7e0, so the gradient is built
  // from these bytes and not from the accent.
  const BrandColor blue = BrandColor::fromBytes(0x28, 0x5b, 0x9a);
  EXPECT_EQ(Brand::ember(glacier), (Brand::Ember{blue.opacity(0.82), blue}));
  EXPECT_EQ(Brand::onAccent(glacier), white);
  ThemeLook pale = glacier;
  pale.tint = "#b0d0f0";  // luma about 0.79
  EXPECT_EQ(Brand::onAccent(pale), Brand::darkText);
  pale.tint = "#9e9e9e";  // luma exactly 0.62: not above it
  EXPECT_EQ(Brand::onAccent(pale), white);
  pale.tint = "garbage";
  EXPECT_EQ(Brand::onAccent(pale), white);
  // An unreadable tint also falls back to the default tint for the gradient, not only for the
  // text.
  EXPECT_EQ(Brand::tint(pale), Brand::defaultTint);
}

TEST(BrandLooks, PrimaryButtonStates) {
  const ThemeLook none;
  const BrandColor tint = Brand::defaultTint;
  const struct {
    bool busy, hovered, pressed;
    BrandButtonLook look;
  } cases[] = {
      {false, false, false, {0.18, 0, tint.opacity(0.35), 14, 6, 1, 1}},
      {false, true, false, {0.32, 0.05, tint.opacity(0.48), 14, 6, 1, 1}},
      // Hovered, then pressed: brightness back to 0, a tighter shadow, smaller.
      {false, true, true, {0.32, 0, tint.opacity(0.48), 6, 2, 0.98, 1}},
      {false, false, true, {0.18, 0, tint.opacity(0.35), 6, 2, 0.98, 1}},
      {true, false, false, {0.18, 0, tint.opacity(0.35), 14, 6, 1, 0.88}},
  };
  for (const auto& c : cases) {
    // The whole look struct is compared. The failure message prints the three flags as digits.
    EXPECT_EQ(brandButtonLook(none, c.busy, c.hovered, c.pressed), c.look) << c.busy << c.hovered << c.pressed;
  }
  EXPECT_EQ(quietButtonFillOpacity(false, false), 0.0001);
  EXPECT_EQ(quietButtonFillOpacity(true, false), 0.06);
  EXPECT_EQ(quietButtonFillOpacity(true, true), 0.12);
}

TEST(BrandLooks, BackdropLayers) {
  ThemeLook dark;
  dark.dark = true;
  // For a 1200 by 800 area, the tint layer reaches 744 and the rust layer 696, which are 0.62 and
  // 0.58 of the 1200 side. The light case below expects 0.62 of the 900 side of a 300 by 900 area.
  const auto layers = brandBackdropLayers(dark, 1200, 800);
  EXPECT_EQ(layers.base, Brand::night);
  EXPECT_DOUBLE_EQ(layers.tint.endRadius, 744);
  EXPECT_DOUBLE_EQ(layers.rust.endRadius, 696);
  EXPECT_EQ(layers.tint.color, Brand::defaultTint.opacity(0.34));
  EXPECT_EQ(layers.rust.color, Brand::rust.opacity(0.32));
  EXPECT_EQ(layers.tint.centerX, 0.22);
  EXPECT_EQ(layers.rust.centerY, 0.8);

  const ThemeLook grove = lookOf(ThemePaletteID::grove, false, false, "#295c40");
  const auto light = brandBackdropLayers(grove, 300, 900);
  EXPECT_EQ(light.base, Brand::ivory);
  // In a light look, the tint layer uses grove's accent bytes at 0.22 opacity instead of the dark
  // look's 0.34, and rust drops from 0.32 to 0.16.
  EXPECT_EQ(light.tint.color, BrandColor::fromBytes(0x29, 0x5c, 0x40).opacity(0.22));
  EXPECT_EQ(light.rust.color, Brand::rust.opacity(0.16));
  EXPECT_DOUBLE_EQ(light.tint.endRadius, 0.62 * 900);
}

TEST(BrandLooks, IconMarkBreathesOnlyWhenAllowed) {
  const ThemeLook none;
  const auto still = appIconMarkLook(none, 0);
  // At pulse 0 the glow is the default tint's bytes 200, 112, 79, as its CSS form below shows, at
  // 0.25 alpha.
  expectColor(still.glow, 200 / 255.0, 112 / 255.0, 79 / 255.0, 0.25, "still glow");
  EXPECT_EQ(still.glowRadius, 16);
  EXPECT_EQ(still.scale, 1);
  const auto full = appIconMarkLook(none, 1);
  EXPECT_NEAR(full.glow.alpha, 0.55, 1e-9);
  EXPECT_NEAR(full.glowRadius, 28, 1e-9);
  EXPECT_NEAR(full.scale, 1.03, 1e-9);

  // Breathing needs the first flag true and the second false. Either other combination keeps the
  // mark still.
  EXPECT_TRUE(appIconMarkBreathes(true, false));
  EXPECT_FALSE(appIconMarkBreathes(true, true));
  EXPECT_FALSE(appIconMarkBreathes(false, false));

  // The pulse is a cycle of length 3.2. It is 0 at the start, 0.5 at 0.8, 1 at the midpoint 1.6,
  // 0.5 again at 2.4, and 0 at 3.2.
  EXPECT_NEAR(appIconMarkPulse(0), 0, 1e-9);
  EXPECT_NEAR(appIconMarkPulse(0.8), 0.5, 1e-9);
  EXPECT_NEAR(appIconMarkPulse(1.6), 1, 1e-9);
  EXPECT_NEAR(appIconMarkPulse(3.2), 0, 1e-9);
  EXPECT_NEAR(appIconMarkPulse(2.4), 0.5, 1e-9);
}

TEST(BrandLooks, StepRowReadsTitleAndState) {
  EXPECT_EQ(stepRowAccessibleLabel("Link", StepRowState::done), "Link, done");
  EXPECT_EQ(stepRowAccessibleLabel("Pair", StepRowState::failed), "Pair, failed");
  // An empty title is kept, so the label still starts with the comma.
  EXPECT_EQ(stepRowAccessibleLabel("", StepRowState::pending), ", pending");
}

TEST(BrandColor, CssFormIsTheSameInEveryLocale) {
  // Each locale is set only for one iteration. The CSS text must keep integer channels and a dot
  // before the alpha's decimals whatever the locale.
  for (const char* locale : test::kMachineTextLocales) {
    const test::ScopedLocale scoped(locale);
    EXPECT_EQ(Brand::rust.css(), "rgba(154, 75, 46, 1)") << locale;
    EXPECT_EQ(Brand::defaultTint.opacity(0.82).css(), "rgba(200, 112, 79, 0.82)") << locale;
    // The alpha is written to two decimals, so 0.35021 becomes 0.35.
    EXPECT_EQ(Brand::defaultTint.opacity(0.35021).css(), "rgba(200, 112, 79, 0.35)") << locale;
  }
  EXPECT_EQ(BrandColor::fromThemeHex("#FFFFFF"), (BrandColor{1, 1, 1, 1}));
  // Only the six-digit form is read. The three-digit shorthand gives no colour.
  EXPECT_EQ(BrandColor::fromThemeHex("#fff"), std::nullopt);
}

}  // namespace
}  // namespace bv
