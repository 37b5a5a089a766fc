/*
 * Turns each byte into two lower-case hexadecimal digits, high nibble first, in a string reserved
 * at twice the input size.
 */
#include "core/crypto/hex.h"

namespace bv {

std::string hexLower(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t byte : bytes) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
  }
  return out;
}

}  // namespace bv
