#pragma once

// Internal to core/text: moving UTF-8 text in and out of ICU.

#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <string>
#include <string_view>

namespace bv::text::detail {

// `bytes` itself when it is valid UTF-8, else its repaired copy held in
// `storage`. Byte offsets that ICU reports refer to the returned view.
std::string_view validView(std::string_view bytes, std::string& storage);

// A UTF-8 UText over valid bytes, whose native indexes are byte offsets.
// The bytes must outlive it.
icu::LocalUTextPointer openUTF8(std::string_view validBytes);

// Ill-formed sequences become U+FFFD.
icu::UnicodeString toUnicode(std::string_view bytes);
std::string toUTF8(const icu::UnicodeString& text);

// Throws std::runtime_error naming the step when ICU reports a failure.
void check(UErrorCode status, const char* step);

}  // namespace bv::text::detail
