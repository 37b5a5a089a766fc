/*
 * Checks the character class table, one 16-bit value per code point made of a grapheme break class
 * combined by OR with flag bits, against ICU's own properties for every code point from 0 through
 * U+10FFFF. It also checks that a value one past that range reads like U+10FFFF.
 */
#include "core/text/character_classes.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <array>

namespace bv::text::detail {
namespace {

// Translates ICU's grapheme cluster break property into the table's break classes; any ICU value
// not listed falls to other.
BreakClass icuBreakClass(UChar32 c) {
  switch (u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK)) {
    case U_GCB_CR: return BreakClass::cr;
    case U_GCB_LF: return BreakClass::lf;
    case U_GCB_CONTROL: return BreakClass::control;
    case U_GCB_EXTEND: return BreakClass::extend;
    case U_GCB_ZWJ: return BreakClass::zwj;
    case U_GCB_REGIONAL_INDICATOR: return BreakClass::regionalIndicator;
    case U_GCB_PREPEND: return BreakClass::prepend;
    case U_GCB_SPACING_MARK: return BreakClass::spacingMark;
    case U_GCB_L: return BreakClass::l;
    case U_GCB_V: return BreakClass::v;
    case U_GCB_T: return BreakClass::t;
    case U_GCB_LV: return BreakClass::lv;
    case U_GCB_LVT: return BreakClass::lvt;
    default: return BreakClass::other;
  }
}

// The scripts whose conjuncts the break rules keep whole.
bool inConjunctScript(UChar32 c) {
  UErrorCode status = U_ZERO_ERROR;
  const UScriptCode script = uscript_getScript(c, &status);
  constexpr std::array kScripts = {USCRIPT_GUJARATI, USCRIPT_TELUGU,  USCRIPT_MALAYALAM,
                                   USCRIPT_ORIYA,    USCRIPT_BENGALI, USCRIPT_DEVANAGARI};
  // A character outside these six scripts never gets the linking-consonant or virama flag,
  // whatever its Indic syllabic category.
  return std::find(kScripts.begin(), kScripts.end(), script) != kScripts.end();
}

// The table, made from ICU's property sets at build time, read back through
// ICU's property functions for every code point.
TEST(CharacterClassesTest, AgreeWithICUForEveryCodePoint) {
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    const uint16_t expected =
        static_cast<uint16_t>(icuBreakClass(c)) |
        (u_hasBinaryProperty(c, UCHAR_EXTENDED_PICTOGRAPHIC) ? kExtendedPictographic : 0) |
        (inConjunctScript(c) && u_getIntPropertyValue(c, UCHAR_INDIC_SYLLABIC_CATEGORY) == U_INSC_CONSONANT
             ? kLinkingConsonant
             : 0) |
        (inConjunctScript(c) && u_getIntPropertyValue(c, UCHAR_INDIC_SYLLABIC_CATEGORY) == U_INSC_VIRAMA ? kVirama
                                                                                                         : 0) |
        ((icuBreakClass(c) == BreakClass::extend && u_getCombiningClass(c) != 0) || icuBreakClass(c) == BreakClass::zwj
             ? kConjunctMark
             : 0) |
        (u_charType(c) == U_SPACE_SEPARATOR ? kSpaceSeparator : 0);
    // ASSERT stops at the first wrong code point and prints it in hex.
    ASSERT_EQ(characterClass(static_cast<char32_t>(c)), expected) << "U+" << std::hex << c;
  }
  // 0x110000 is one past the last code point, and its class must equal that of U+10FFFF.
  EXPECT_EQ(characterClass(0x110000), characterClass(0x10FFFF));
}

}  // namespace
}  // namespace bv::text::detail
