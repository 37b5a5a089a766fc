/*
 * Passes UTF-8 text to ICU and back. validView and openUTF8 let ICU read valid bytes in place, so
 * the indexes it reports are byte offsets into those bytes. toUnicode and toUTF8 convert to and
 * from ICU's UTF-16 strings, and check turns a failing ICU status into an exception.
 */
#include "core/text/icu_text.h"

#include "core/text/utf8.h"

#include <unicode/utypes.h>

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace bv::text::detail {

// On the repaired path the view points into `storage`, so it stays good only while `storage` lives
// unchanged.
std::string_view validView(std::string_view bytes, std::string& storage) {
  if (isValidUTF8(bytes)) return bytes;
  storage = toValidUTF8(bytes);
  return storage;
}

icu::LocalUTextPointer openUTF8(std::string_view validBytes) {
  UErrorCode status = U_ZERO_ERROR;
  // A null pointer with length 0 is fine for ICU; a view's data may be null.
  icu::LocalUTextPointer text(utext_openUTF8(nullptr, validBytes.empty() ? "" : validBytes.data(),
                                             static_cast<int64_t>(validBytes.size()), &status));
  // A failed open throws here, so callers never get a null UText.
  check(status, "opening UTF-8 text");
  return text;
}

icu::UnicodeString toUnicode(std::string_view bytes) {
  // StringPiece takes an int32_t length, so longer input is refused here instead of being cut
  // short by the cast below.
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    throw std::length_error("text too long for Unicode processing (over 2 GiB)");
  }
  return icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size())));
}

std::string toUTF8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

void check(UErrorCode status, const char* step) {
  if (U_FAILURE(status)) {
    throw std::runtime_error(std::string("ICU failed ") + step + ": " + u_errorName(status));
  }
}

}  // namespace bv::text::detail
