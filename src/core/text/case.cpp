#include "core/text/case.h"

#include "core/text/icu_text.h"
#include "core/text/utf8.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>

namespace bv::text {

std::string foldCase(std::string_view text) {
  icu::UnicodeString unicode = detail::toUnicode(text);
  unicode.foldCase(U_FOLD_CASE_DEFAULT);
  return detail::toUTF8(unicode);
}

std::string lowercased(std::string_view text) {
  // The root locale lowers ASCII letters to ASCII letters and nothing else;
  // only other text needs ICU and its data.
  if (isASCII(text)) {
    std::string lower(text);
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
  }
  icu::UnicodeString unicode = detail::toUnicode(text);
  unicode.toLower(icu::Locale::getRoot());
  return detail::toUTF8(unicode);
}

}  // namespace bv::text
