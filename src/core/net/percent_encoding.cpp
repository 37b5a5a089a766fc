/*
 * Percent-encodes text byte by byte, so each byte of a multi-byte UTF-8 character becomes its own
 * "%XX".
 */
#include "core/net/percent_encoding.h"

namespace bv {
namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::string percentEncode(std::string_view text, std::string_view alsoAllowed) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // "%" is tested first, so it is encoded even when alsoAllowed lists it; a space, 0x20, becomes
    // "%20".
    if (isUnreserved(byte) || (byte != '%' && alsoAllowed.find(c) != std::string_view::npos)) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

}  // namespace bv
