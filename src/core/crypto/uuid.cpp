/*
 * Builds version 4 UUID text from 16 bytes of a RandomSource, and checks the text shape of any
 * UUID. uuidV4 sets the version and variant bits, then writes upper-case digits into a
 * 36-character string that starts as all hyphens.
 */
#include "core/crypto/uuid.h"

#include <array>
#include <cstdint>

namespace bv {
namespace {

constexpr std::array<size_t, 4> kHyphens = {8, 13, 18, 23};
constexpr size_t kTextLength = 36;

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isHyphenPosition(size_t i) {
  for (size_t h : kHyphens) {
    if (h == i) return true;
  }
  return false;
}

}  // namespace

std::string uuidV4(RandomSource& random) {
  std::string bytes = random.bytes(16);
  if (bytes.size() != 16) {
    throw SecureRandomError("the random source gave a wrong number of bytes");
  }
  // The high nibble of byte 6 becomes 4, and the top two bits of byte 8 become binary 10.
  bytes[6] = static_cast<char>((static_cast<uint8_t>(bytes[6]) & 0x0F) | 0x40);
  bytes[8] = static_cast<char>((static_cast<uint8_t>(bytes[8]) & 0x3F) | 0x80);

  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(kTextLength, '-');
  size_t at = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Skipping one position before bytes 4, 6, 8 and 10 leaves the prefilled hyphens at positions
    // 8, 13, 18 and 23.
    if (i == 4 || i == 6 || i == 8 || i == 10) ++at;  // over a hyphen
    const auto byte = static_cast<uint8_t>(bytes[i]);
    text[at++] = kDigits[byte >> 4];
    text[at++] = kDigits[byte & 0x0F];
  }
  return text;
}

std::string uuidV4() {
  SystemRandomSource random;
  return uuidV4(random);
}

bool isUUID(std::string_view text) {
  if (text.size() != kTextLength) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (isHyphenPosition(i) ? text[i] != '-' : !isHexDigit(text[i])) return false;
  }
  return true;
}

}  // namespace bv
