#include "core/text/case.h"

#include "core/text/icu_text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>

namespace bv::text {

std::string foldCase(std::string_view text) {
  icu::UnicodeString unicode = detail::toUnicode(text);
  unicode.foldCase(U_FOLD_CASE_DEFAULT);
  return detail::toUTF8(unicode);
}

std::string lowercased(std::string_view text) {
  icu::UnicodeString unicode = detail::toUnicode(text);
  unicode.toLower(icu::Locale::getRoot());
  return detail::toUTF8(unicode);
}

}  // namespace bv::text
