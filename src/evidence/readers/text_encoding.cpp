#include "evidence/readers/text_encoding.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/text/utf8.h"
#include "evidence/reader_failure.h"

namespace bv {

namespace {

constexpr std::string_view kUTF8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUTF32LEMark{"\xFF\xFE\0\0", 4};
constexpr std::string_view kUTF32BEMark{"\0\0\xFE\xFF", 4};
constexpr std::string_view kUTF16LEMark = "\xFF\xFE";
constexpr std::string_view kUTF16BEMark = "\xFE\xFF";

// Windows-1252's bytes 0x80 to 0x9F; 0 where it defines none. The bytes
// from 0xA0 are Latin-1's.
constexpr std::array<char16_t, 32> kWindows1252High = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                                       0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

void appendUTF8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::uint32_t unitAt(std::string_view bytes, std::size_t at, std::size_t size, bool little) {
  std::uint32_t value = 0;
  for (std::size_t k = 0; k < size; ++k) {
    const auto byte = static_cast<unsigned char>(bytes[at + (little ? size - 1 - k : k)]);
    value = (value << 8) | byte;
  }
  return value;
}

bool isLineBreak(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// Whether a person's text holds the character: no control but a tab or a
// line break, nothing unassigned, private or a noncharacter. Bytes of
// another kind, or text read in the wrong byte order, give such characters
// soon.
bool writtenCharacter(char32_t c) {
  if (c == '\t' || isLineBreak(c)) return true;
  if ((c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF)) return false;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_UNASSIGNED:
    case U_CONTROL_CHAR:
    case U_PRIVATE_USE_CHAR:
    case U_SURROGATE: return false;
    default: return true;
  }
}

// Text decoded from UTF-16 or UTF-32 units, and what it looks like.
struct Units {
  std::string text;
  // Every character is one a person's text holds.
  bool written = true;
  bool hasLineBreak = false;
};

// UTF-16 or UTF-32 as UTF-8; none for a cut unit, a lone surrogate or a
// code point past Unicode's, and for a NUL character: such text is no file
// a person wrote.
std::optional<Units> fromUnits(std::string_view bytes, std::size_t size, bool little) {
  if (bytes.size() % size != 0) return std::nullopt;
  Units out;
  out.text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); i += size) {
    char32_t c = unitAt(bytes, i, size, little);
    if (size == 2 && c >= 0xD800 && c <= 0xDBFF) {
      if (i + 2 >= bytes.size()) return std::nullopt;
      const char32_t low = unitAt(bytes, i + 2, 2, little);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      return std::nullopt;
    }
    if (c == 0 || c > 0x10FFFF) return std::nullopt;
    out.written = out.written && writtenCharacter(c);
    out.hasLineBreak = out.hasLineBreak || isLineBreak(c);
    appendUTF8(out.text, c);
  }
  return out;
}

std::optional<std::string> fromWindows1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (const char byte : bytes) {
    const auto b = static_cast<unsigned char>(byte);
    char32_t c = b;
    if (b >= 0x80 && b < 0xA0) {
      c = kWindows1252High[b - 0x80];
      if (c == 0) return std::nullopt;
    }
    appendUTF8(out, c);
  }
  return out;
}

// The encodings text without a byte-order mark may be in, by how its NUL
// bytes fall over its first bytes, likeliest first; none for NUL bytes in no
// pattern of them. Told by shares, not by every byte: a character whose code
// point is a multiple of 256 (U+2500, U+0100, U+2600) puts a NUL where Latin
// text has none, and one outside the Basic Multilingual Plane (an emoji) a
// byte that is not NUL where UTF-32 mostly has one.
std::vector<TextEncoding> encodingsOfNulPattern(std::string_view bytes) {
  const std::string_view sample = bytes.substr(0, 64 * 1024);
  std::array<std::size_t, 4> zeros{};
  std::array<std::size_t, 4> counts{};
  for (std::size_t i = 0; i < sample.size(); ++i) {
    ++counts[i % 4];
    if (sample[i] == '\0') ++zeros[i % 4];
  }
  // A code point is at most 0x10FFFF: UTF-32's high byte is always NUL.
  const auto all = [&](std::size_t k) { return zeros[k] == counts[k]; };
  const auto most = [&](std::size_t k) { return 2 * zeros[k] > counts[k]; };
  const auto few = [&](std::size_t k) { return 4 * zeros[k] < counts[k]; };
  std::vector<TextEncoding> out;
  if (bytes.size() % 4 == 0 && all(3) && most(2) && few(0)) out.push_back(TextEncoding::utf32le);
  if (bytes.size() % 4 == 0 && all(0) && most(1) && few(3)) out.push_back(TextEncoding::utf32be);
  if (bytes.size() % 2 != 0) return out;
  const std::size_t evenZeros = zeros[0] + zeros[2];
  const std::size_t oddZeros = zeros[1] + zeros[3];
  const std::size_t odd = counts[1] + counts[3];
  const std::size_t even = counts[0] + counts[2];
  // Mostly Latin text: at least half of one side NUL, and that side's NUL
  // bytes far more than the other's.
  if (2 * oddZeros >= odd && 4 * evenZeros < oddZeros) out.push_back(TextEncoding::utf16le);
  if (2 * evenZeros >= even && 4 * oddZeros < evenZeros) out.push_back(TextEncoding::utf16be);
  return out;
}

bool littleEndian(TextEncoding encoding) {
  return encoding == TextEncoding::utf16le || encoding == TextEncoding::utf32le;
}
std::size_t unitSize(TextEncoding encoding) {
  return encoding == TextEncoding::utf16le || encoding == TextEncoding::utf16be ? 2 : 4;
}
std::string withoutUTF8Mark(std::string text) {
  if (text.starts_with(kUTF8Mark)) text.erase(0, kUTF8Mark.size());
  return text;
}

DecodedText units(std::string_view bytes, TextEncoding encoding) {
  auto units = fromUnits(bytes, unitSize(encoding), littleEndian(encoding));
  if (!units) throw ReaderFailed(ReaderFailure::notText);
  return {withoutUTF8Mark(std::move(units->text)), encoding};
}

// Text without a mark whose NUL bytes the pattern does not place: mostly
// outside Latin (box drawing, Cyrillic, CJK), where characters whose code
// point is a multiple of 256, or whose high byte is not NUL, are common.
// Every byte order is decoded; the one that reads as lines of a person's
// text is the text's. Read in the wrong byte order, Latin letters become
// CJK ideographs, but line breaks become characters that are none, mostly
// unassigned. Text that reads as lines in some order, but not as a
// person's text in exactly one, is named with its remedy.
DecodedText unmarkedUnicode(std::string_view bytes) {
  constexpr TextEncoding kOrders[] = {TextEncoding::utf32le, TextEncoding::utf32be, TextEncoding::utf16le,
                                      TextEncoding::utf16be};
  std::vector<std::pair<TextEncoding, Units>> lines;
  for (const TextEncoding encoding : kOrders) {
    auto units = fromUnits(bytes, unitSize(encoding), littleEndian(encoding));
    if (units && units->hasLineBreak) lines.emplace_back(encoding, std::move(*units));
  }
  if (lines.empty()) throw ReaderFailed(ReaderFailure::notTextFile);
  const auto written = [](const auto& order) { return order.second.written; };
  if (std::count_if(lines.begin(), lines.end(), written) != 1) {
    throw ReaderFailed(unitSize(lines.front().first) == 4 ? ReaderFailure::unmarkedUTF32
                                                          : ReaderFailure::unmarkedUTF16);
  }
  auto& order = *std::find_if(lines.begin(), lines.end(), written);
  return {withoutUTF8Mark(std::move(order.second.text)), order.first};
}

}  // namespace

DecodedText decodeText(std::string_view bytes) {
  // UTF-32's marks begin with UTF-16's: they are tried first.
  if (bytes.starts_with(kUTF32LEMark)) return units(bytes.substr(4), TextEncoding::utf32le);
  if (bytes.starts_with(kUTF32BEMark)) return units(bytes.substr(4), TextEncoding::utf32be);
  if (bytes.starts_with(kUTF16LEMark)) return units(bytes.substr(2), TextEncoding::utf16le);
  if (bytes.starts_with(kUTF16BEMark)) return units(bytes.substr(2), TextEncoding::utf16be);
  const bool marked = bytes.starts_with(kUTF8Mark);
  if (marked) bytes.remove_prefix(kUTF8Mark.size());
  if (bytes.find('\0') != std::string_view::npos) {
    // Each NUL would end a number after its first digit: never UTF-8. The
    // pattern proposes, decoding the whole text decides.
    if (marked) throw ReaderFailed(ReaderFailure::notTextFile);
    for (const TextEncoding encoding : encodingsOfNulPattern(bytes)) {
      if (auto units = fromUnits(bytes, unitSize(encoding), littleEndian(encoding))) {
        return {withoutUTF8Mark(std::move(units->text)), encoding};
      }
    }
    return unmarkedUnicode(bytes);
  }
  if (text::isValidUTF8(bytes)) return {std::string(bytes), TextEncoding::utf8};
  // A file that says it is UTF-8 and is not is damaged, not another encoding.
  auto western = marked ? std::nullopt : fromWindows1252(bytes);
  if (!western) throw ReaderFailed(ReaderFailure::notText);
  return {std::move(*western), TextEncoding::windows1252};
}

}  // namespace bv
