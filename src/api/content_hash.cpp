/*
 * Turns metric lines into one canonical text and hashes bytes with SHA-256 as lowercase hex.
 * canonicalMetrics sorts the lines by key and writes every field, numbers through canonicalNumber,
 * so equal data always yields equal bytes and so equal digests.
 */
#include "api/content_hash.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <stdexcept>

namespace bv::ContentHash {

namespace {

constexpr char kTab = '\t';
constexpr char kLineFeed = '\n';

// TODO(lead): switch to bv::sha256Hex of core/crypto once it is on main.
std::string digestHex(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 digest failed");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    // Each byte becomes two hex digits, high nibble first: 0xa5 gives "a5".
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0f]);
  }
  return out;
}

}  // namespace

std::string canonicalMetrics(std::vector<ContentHashLine> lines) {
  // string_view compares as unsigned bytes, so this is byte order, not collation.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const ContentHashLine& a, const ContentHashLine& b) { return a.key < b.key; });
  std::string text;
  for (const ContentHashLine& line : lines) {
    text.append(line.key).push_back(kTab);
    text.append(line.unit).push_back(kTab);
    text.append(canonicalNumber(line.value)).push_back(kTab);
    text.append(line.observedAt).push_back(kTab);
    // An absent comparison leaves an empty field, and the tab after it is written either way, so
    // every line keeps six fields.
    if (line.comparison) text.append(canonicalNumber(*line.comparison));
    text.push_back(kTab);
    text.append(line.label).push_back(kLineFeed);
  }
  return text;
}

std::string canonicalNumber(double value) {
  // The largest finite double has 309 integer digits; sign, period and six decimals fit too.
  std::array<char, 330> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 6);
  if (result.ec != std::errc{}) throw std::logic_error("canonical number does not fit its buffer");
  std::string text(buffer.data(), result.ptr);
  // Only text with a period is trimmed: 2.5 prints "2.500000" and becomes "2.5", while 3.0 goes
  // "3.000000", then "3.", then "3".
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  // A negative value that rounds to zero at six decimals, such as -0.0000001, prints "-0.000000"
  // and trims to "-0", which is folded to "0".
  if (text == "-0") text = "0";
  return text;
}

std::string sha256Hex(std::string_view bytes) { return digestHex(bytes); }

}  // namespace bv::ContentHash
