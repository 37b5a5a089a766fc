#include "core/text/case.h"

#include "core/text/icu_text.h"
#include "core/text/utf8.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

namespace bv::text {

std::string foldCase(std::string_view text) {
  icu::UnicodeString unicode = detail::toUnicode(text);
  unicode.foldCase(U_FOLD_CASE_DEFAULT);
  return detail::toUTF8(unicode);
}

namespace {

// The marks the file index drops after decomposing: the combining diacritical
// marks, their supplement, those for symbols and the half marks.
bool isCombiningDiacritic(UChar32 c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
         (c >= 0xFE20 && c <= 0xFE2F);
}

std::string asciiLowered(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace

namespace {

std::string foldWithICU(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
  detail::check(status, "loading the NFKD normaliser");
  const icu::UnicodeString decomposed = nfkd->normalize(detail::toUnicode(text), status);
  detail::check(status, "decomposing");
  icu::UnicodeString kept;
  for (int32_t i = 0; i < decomposed.length();) {
    const UChar32 c = decomposed.char32At(i);
    if (!isCombiningDiacritic(c)) kept.append(c);
    i += U16_LENGTH(c);
  }
  kept.foldCase(U_FOLD_CASE_DEFAULT);
  return detail::toUTF8(kept);
}

// ASCII runs this long end a part ICU folds.
constexpr std::size_t kAsciiRun = 32;

}  // namespace

std::string foldForSearch(std::string_view text) {
  // ASCII is its own decomposition, has no marks, folds to its lower case and
  // is never reordered with a neighbour: the text folds part by part, split
  // before ASCII characters, and ASCII parts need no ICU at all.
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t other = at;
    while (other < text.size() && static_cast<unsigned char>(text[other]) < 0x80) ++other;
    out += asciiLowered(text.substr(at, other - at));
    if (other == text.size()) break;
    // Up to the next long ASCII run, or the end.
    std::size_t end = other;
    std::size_t run = 0;
    while (end < text.size() && run < kAsciiRun) {
      run = static_cast<unsigned char>(text[end]) < 0x80 ? run + 1 : 0;
      ++end;
    }
    if (run == kAsciiRun) end -= run;
    out += foldWithICU(text.substr(other, end - other));
    at = end;
  }
  return out;
}

std::string lowercased(std::string_view text) {
  // The root locale lowers ASCII letters to ASCII letters and nothing else;
  // only other text needs ICU and its data.
  if (isASCII(text)) return asciiLowered(text);
  icu::UnicodeString unicode = detail::toUnicode(text);
  unicode.toLower(icu::Locale::getRoot());
  return detail::toUTF8(unicode);
}

}  // namespace bv::text
