/*
 * Checks and repairs UTF-8 byte strings with ICU's U8_NEXT decoder. isValidUTF8 skips runs of
 * ASCII eight bytes at a time and decodes the rest one code point at a time. toValidUTF8 runs that
 * check first and returns valid input as is; otherwise it decodes again, copying each well-formed
 * sequence and writing U+FFFD for each ill-formed one.
 */
#include "core/text/utf8.h"

#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

namespace bv::text {

namespace {

const uint8_t* bytePointer(std::string_view bytes) { return reinterpret_cast<const uint8_t*>(bytes.data()); }

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

bool isASCII(std::string_view bytes) {
  for (const char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool isValidUTF8(std::string_view bytes) {
  const uint8_t* s = bytePointer(bytes);
  const int64_t length = static_cast<int64_t>(bytes.size());
  int64_t i = 0;
  while (i < length) {
    // Runs of ASCII, most of most files, eight bytes at a time.
    uint64_t word;
    // memcpy reads the eight bytes without an aligned load, and the mask keeps each byte's high
    // bit, so zero means all eight are ASCII. With fewer than eight bytes left, or any high bit
    // set, the loop falls through to the decoder.
    if (length - i >= 8 && (std::memcpy(&word, s + i, 8), (word & 0x8080808080808080ULL) == 0)) {
      i += 8;
      continue;
    }
    UChar32 c;
    U8_NEXT(s, i, length, c);
    // U8_NEXT moves i past the sequence it read and gives a negative c when that sequence is
    // ill-formed.
    if (c < 0) return false;
  }
  return true;
}

std::string toValidUTF8(std::string_view bytes) {
  if (isValidUTF8(bytes)) return std::string(bytes);
  const uint8_t* s = bytePointer(bytes);
  const int64_t length = static_cast<int64_t>(bytes.size());
  std::string out;
  // The extra room covers a few replacements, since each U+FFFD takes three bytes where one stray
  // byte stood.
  out.reserve(bytes.size() + 8);
  int64_t i = 0;
  while (i < length) {
    const int64_t start = i;
    UChar32 c;
    // ICU's decoder stops after the maximal ill-formed subpart.
    U8_NEXT(s, i, length, c);
    if (c < 0) {
      out += kReplacement;
    } else {
      // Copies the input's own bytes for the sequence instead of encoding c again.
      out.append(bytes.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
    }
  }
  return out;
}

}  // namespace bv::text
