#pragma once

// Internal to core/text: the Unicode properties the character splitter
// (graphemes.cpp) and the trimmers read, from a table made at build time out
// of the system's ICU (character_classes_main.cpp). Reading them needs no ICU
// at run time, so the native host links none.

#include <cstdint>

namespace bv::text::detail {

// The low four bits: the character's grapheme cluster break class.
enum class BreakClass : uint16_t {
  other,
  cr,
  lf,
  control,
  extend,
  zwj,
  regionalIndicator,
  prepend,
  spacingMark,
  l,
  v,
  t,
  lv,
  lvt,
};
inline constexpr uint16_t kBreakClassMask = 0x0F;

// Flags above the class.
inline constexpr uint16_t kExtendedPictographic = 1 << 4;
// The consonants and viramas of the scripts whose conjuncts stay one
// character (Bengali, Devanagari, Gujarati, Malayalam, Oriya, Telugu).
inline constexpr uint16_t kLinkingConsonant = 1 << 5;
inline constexpr uint16_t kVirama = 1 << 6;
// A combining mark with a combining class (or a zero width joiner): what may
// stand between the consonants and the virama of a conjunct.
inline constexpr uint16_t kConjunctMark = 1 << 7;
// General category Zs.
inline constexpr uint16_t kSpaceSeparator = 1 << 8;

// The class and flags of code point `c` (above U+10FFFF, those of U+10FFFF).
uint16_t characterClass(char32_t c);

inline BreakClass breakClass(uint16_t properties) { return static_cast<BreakClass>(properties & kBreakClassMask); }

}  // namespace bv::text::detail
