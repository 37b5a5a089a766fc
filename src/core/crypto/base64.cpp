/*
 * Encodes bytes as standard base64 with "=" padding or as base64url without padding, and decodes
 * both strictly. Every encoder goes through encodeInto, which sizes the output once and then
 * writes whole 3-byte groups followed by a 1- or 2-byte tail. Both decoders end in decodeUnpadded,
 * which looks each character up in a 256-entry table built at compile time from the alphabet.
 * base64Decode first checks the length and strips up to two trailing "=".
 */
#include "core/crypto/base64.h"

#include <array>

namespace bv {
namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr uint8_t kInvalid = 0xFF;

// Every byte outside the alphabet maps to kInvalid, so a single lookup refuses "=", whitespace and
// the other alphabet's two symbols.
constexpr std::array<uint8_t, 256> decodeTable(std::string_view alphabet) {
  std::array<uint8_t, 256> table{};
  table.fill(kInvalid);
  for (size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<uint8_t>(i);
  }
  return table;
}

constexpr auto kStandardTable = decodeTable(kStandard);
constexpr auto kUrlTable = decodeTable(kUrl);

// Appends the encoding of `size` bytes at `data` to `out`.
void encodeInto(std::string& out, const uint8_t* data, size_t size, std::string_view alphabet, bool pad) {
  const size_t rest = size % 3;
  // Worked length: 5 bytes give rest 2, so the full group takes 4 characters. The tail adds 4 when
  // padded (8 in all) or rest+1 = 3 when not (7 in all).
  const size_t tail = rest == 0 ? 0 : (pad ? 4 : rest + 1);
  const size_t start = out.size();
  out.resize(start + size / 3 * 4 + tail);
  char* to = out.data() + start;
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const uint32_t group = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    *to++ = alphabet[(group >> 18) & 63];
    *to++ = alphabet[(group >> 12) & 63];
    *to++ = alphabet[(group >> 6) & 63];
    *to++ = alphabet[group & 63];
  }
  if (rest != 0) {
    // The missing low bytes count as zero, so the last character written carries zero fill bits,
    // which is what the decoder demands.
    const uint32_t group = (uint32_t{data[i]} << 16) | (rest == 2 ? uint32_t{data[i + 1]} << 8 : 0);
    *to++ = alphabet[(group >> 18) & 63];
    *to++ = alphabet[(group >> 12) & 63];
    if (rest == 2) *to++ = alphabet[(group >> 6) & 63];
    if (pad) *to++ = '=';
    if (pad && rest == 1) *to++ = '=';
  }
}

std::string encode(const uint8_t* data, size_t size, std::string_view alphabet, bool pad) {
  std::string out;
  encodeInto(out, data, size, alphabet, pad);
  return out;
}

// Decodes text without padding over the table's alphabet.
std::optional<std::string> decodeUnpadded(std::string_view text, const std::array<uint8_t, 256>& table) {
  // A length of 4n+1 leaves 6 bits, less than one byte, so no byte string encodes to it.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  uint32_t group = 0;
  int count = 0;
  for (char c : text) {
    const uint8_t value = table[static_cast<unsigned char>(c)];
    if (value == kInvalid) return std::nullopt;
    group = (group << 6) | value;
    if (++count == 4) {
      out += static_cast<char>((group >> 16) & 0xFF);
      out += static_cast<char>((group >> 8) & 0xFF);
      out += static_cast<char>(group & 0xFF);
      group = 0;
      count = 0;
    }
  }
  if (count == 2) {
    // Two characters hold 12 bits: the top 8 are the byte and the low 4 must be zero, so each byte
    // string has one accepted text. Three characters hold 18 bits, with 2 spare bits that must
    // also be zero.
    if (group & 0x0F) return std::nullopt;
    out += static_cast<char>((group >> 4) & 0xFF);
  } else if (count == 3) {
    if (group & 0x03) return std::nullopt;
    out += static_cast<char>((group >> 10) & 0xFF);
    out += static_cast<char>((group >> 2) & 0xFF);
  }
  return out;
}

const uint8_t* bytePointer(std::string_view bytes) { return reinterpret_cast<const uint8_t*>(bytes.data()); }

}  // namespace

std::string base64Encode(std::span<const uint8_t> bytes) { return encode(bytes.data(), bytes.size(), kStandard, true); }

std::string base64Encode(std::string_view bytes) { return encode(bytePointer(bytes), bytes.size(), kStandard, true); }

std::optional<std::string> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  size_t padding = 0;
  // Stripping stops at two, so the body left has a length of 4n-1 or 4n-2, which becomes a 2- or
  // 1-byte tail. Empty text decodes to an empty string.
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
    ++padding;
  }
  // A third "=" or one inside the body is refused by the alphabet.
  return decodeUnpadded(text.substr(0, text.size() - padding), kStandardTable);
}

std::string base64urlEncode(std::span<const uint8_t> bytes) { return encode(bytes.data(), bytes.size(), kUrl, false); }

std::string base64urlEncode(std::string_view bytes) { return encode(bytePointer(bytes), bytes.size(), kUrl, false); }

void appendBase64url(std::string& out, std::span<const uint8_t> bytes) {
  encodeInto(out, bytes.data(), bytes.size(), kUrl, false);
}

void appendBase64url(std::string& out, std::string_view bytes) {
  encodeInto(out, bytePointer(bytes), bytes.size(), kUrl, false);
}

std::optional<std::string> base64urlDecode(std::string_view text) { return decodeUnpadded(text, kUrlTable); }

}  // namespace bv
