#pragma once

#include <string>
#include <string_view>

namespace bv::text {

// True when every byte is below 0x80: ASCII text, which needs no Unicode data
// to count, lower-case or trim.
bool isASCII(std::string_view bytes);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates,
// code points above U+10FFFF or truncated sequences).
bool isValidUTF8(std::string_view bytes);

// The bytes with every ill-formed sequence replaced by U+FFFD, one per maximal
// ill-formed subpart (the Unicode and WHATWG practice). Valid input comes back
// unchanged. Text from files, processes and the network passes through this
// before it enters a record.
std::string toValidUTF8(std::string_view bytes);

}  // namespace bv::text
