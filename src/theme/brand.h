#pragma once

// The brand kit: the colours, gradient and looks that give the onboarding
// screens, the capture card, the quick-capture panel and the wizard their
// look. Everything that carries the accent takes the theme's tint
// (ThemeLook::tint, from ThemeAppearanceStore) and falls back to the kit's
// own default tint. These functions hold the numbers; the GTK widgets in ui
// (BrandButton, QuietButton, BrandBackdrop, AppIconMark) and the setup
// guide's StepRow draw them, and read the store's look when they draw.
//
//   ThemeLook look = themeStore.look();
//   BrandColor accent = Brand::tint(look);       // theme tint, else (200, 112, 79)
//   Brand::Ember ember = Brand::ember(look);     // primary buttons' fill
//   BrandColor text = Brand::onAccent(look);     // text drawn on the ember

#include "theme/brand_color.h"
#include "theme/theme_look.h"

namespace bv::Brand {

inline constexpr BrandColor rust = BrandColor::fromBytes(154, 75, 46);
inline constexpr BrandColor ivory = BrandColor::fromBytes(251, 247, 240);
inline constexpr BrandColor sage = BrandColor::fromBytes(120, 129, 111);
inline constexpr BrandColor night = BrandColor::fromBytes(20, 17, 16);
// Used wherever the theme gives no usable tint.
inline constexpr BrandColor defaultTint = BrandColor::fromBytes(200, 112, 79);
// Dark text on a light accent.
inline constexpr BrandColor darkText{0.07, 0.08, 0.05, 1};

// The theme's tint, else the default tint.
BrandColor tint(const ThemeLook& look);

// The primary buttons' linear gradient, top-leading to bottom-trailing.
struct Ember {
  BrandColor from;
  BrandColor to;
  bool operator==(const Ember&) const = default;
};
// Without an appearance: (0.64, 0.29, 0.18) to rust. With one: the tint (the
// default tint when the theme has none) at 0.82, to the tint.
Ember ember(const ThemeLook& look);

// The text colour on the ember: dark on a tint whose luma is above 0.62,
// white otherwise and whenever there is no tint.
BrandColor onAccent(const ThemeLook& look);

}  // namespace bv::Brand
