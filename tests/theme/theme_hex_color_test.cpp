/*
 * Checks ThemeHexColor's three services. It normalises an exact seven-byte "#rrggbb" text to
 * lowercase, reads its channels as integers from 0 to 255, and computes WCAG 2 contrast ratios.
 */
#include <gtest/gtest.h>

#include "theme/theme_hex_color.h"

namespace bv {
namespace {

TEST(ThemeHexColor, NormalisesOnlyExactSevenByteHexTexts) {
  const struct {
    const char* text;
    std::optional<std::string> normal;
  } cases[] = {
      {"#ABCDEF", "#abcdef"},
      {"#0a1B2c", "#0a1b2c"},
      {"abcdef", std::nullopt},
      {"#abcde", std::nullopt},
      {"#abcdefa", std::nullopt},
      {"#abcdeg", std::nullopt},
      {" #abcdef", std::nullopt},
      {"#abcdef ", std::nullopt},
      {"", std::nullopt},
      {"#", std::nullopt},
      {"##abcde", std::nullopt},
      {"#+12345", std::nullopt},
      // A seven-byte text whose last character is not ASCII, and an
      // embedded NUL byte.
      {"#abcd\xc3\xa9", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ThemeHexColor::normalized(c.text), c.normal) << c.text;
  // The explicit length keeps the NUL inside the view. As a plain C string, the text would end at
  // the NUL and become a different case.
  EXPECT_EQ(ThemeHexColor::normalized(std::string_view("#abc\0ef", 7)), std::nullopt);
}

TEST(ThemeHexColor, ReadsChannels) {
  EXPECT_EQ(ThemeHexColor::rgb("#C8704F"), (std::array<int, 3>{200, 112, 79}));
  EXPECT_EQ(ThemeHexColor::rgb("#ffffff"), (std::array<int, 3>{255, 255, 255}));
  EXPECT_EQ(ThemeHexColor::rgb("#000000"), (std::array<int, 3>{0, 0, 0}));
  // rgb needs the leading '#', just as normalized does.
  EXPECT_EQ(ThemeHexColor::rgb("c8704f"), std::nullopt);
}

// Known WCAG 2 figures (to two places), and the two accents of the default palette.
TEST(ThemeHexColor, ContrastMatchesKnownVectors) {
  const struct {
    const char* foreground;
    const char* background;
    double ratio;
  } cases[] = {
      {"#000000", "#ffffff", 21.0}, {"#767676", "#ffffff", 4.54}, {"#ffffff", "#ffffff", 1.0},
      {"#e99775", "#ffffff", 2.30}, {"#994024", "#ffffff", 6.74},
  };
  for (const auto& c : cases) {
    const auto fg = *ThemeHexColor::rgb(c.foreground);
    const auto bg = *ThemeHexColor::rgb(c.background);
    EXPECT_NEAR(ThemeHexColor::contrastRatio(fg, bg), c.ratio, 0.01) << c.foreground << " on " << c.background;
    // Each pair is also checked in reverse. The WCAG ratio always divides the lighter luminance by
    // the darker, so the order cannot matter.
    EXPECT_NEAR(ThemeHexColor::contrastRatio(bg, fg), c.ratio, 0.01) << "order does not matter";
    if (std::string(c.background) == "#ffffff") {
      EXPECT_NEAR(ThemeHexColor::contrastAgainstWhite(fg), c.ratio, 0.01) << c.foreground;
    }
  }
}

}  // namespace
}  // namespace bv
