/*
 * Holds the built-in stage, window and accent hex colours of each palette in both variants. colors
 * finds a palette's row with a linear search over the table and returns the chosen variant.
 */
#include "theme/theme_palettes.h"

namespace bv::ThemePalettes {

namespace {

struct Row {
  ThemePaletteID palette;
  // Each array holds stage, window and accent in that order, matching the field order of
  // ThemePaletteColors that colors fills.
  const char* dark[3];
  const char* light[3];
};

// Stage, window and accent of each variant, as the web workspace draws them.
constexpr Row kRows[] = {
    {ThemePaletteID::defaultPalette, {"#110f0d", "#1b1714", "#e99775"}, {"#f2ede5", "#fffcf7", "#994024"}},
    {ThemePaletteID::glacier, {"#080e13", "#12191f", "#7ba7e0"}, {"#e3ebf0", "#f8fcfe", "#285b9a"}},
    {ThemePaletteID::grove, {"#0a0f0a", "#141a14", "#85b096"}, {"#e6ebe6", "#f9fcf9", "#295c40"}},
    {ThemePaletteID::orchid, {"#0f0c12", "#1a161e", "#bc94c6"}, {"#ebe8f0", "#fcfafe", "#6e4178"}},
    {ThemePaletteID::graphite, {"#0c0d10", "#16181b", "#edeef0"}, {"#e7eaec", "#fafbfc", "#181b1e"}},
};

}  // namespace

ThemePaletteColors colors(ThemePaletteID palette, bool dark) {
  for (const Row& row : kRows) {
    if (row.palette != palette) continue;
    const auto& c = dark ? row.dark : row.light;
    // The row's C strings are copied into the returned strings.
    return {c[0], c[1], c[2]};
  }
  // An ID with no row falls back to the default palette. That palette has a row, so the recursion
  // ends after one more call.
  return colors(ThemePaletteID::defaultPalette, dark);
}

}  // namespace bv::ThemePalettes
