#include "evidence/readers/text_encoding.h"

#include <array>
#include <cstdint>
#include <optional>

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

// UTF-16 or UTF-32 as UTF-8; none for a cut unit, a lone surrogate or a
// code point past Unicode's, and for a NUL character: such text is no file
// a person wrote.
std::optional<std::string> fromUnits(std::string_view bytes, std::size_t size, bool little) {
  if (bytes.size() % size != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size());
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
    appendUTF8(out, c);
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

// The encoding mostly Latin text without a byte-order mark shows by where
// its NUL bytes fall, in its first few thousand bytes; none for another
// pattern.
std::optional<TextEncoding> encodingOfNulPattern(std::string_view bytes) {
  const std::string_view sample = bytes.substr(0, 4096);
  std::array<std::size_t, 4> zeros{};
  std::array<std::size_t, 4> counts{};
  for (std::size_t i = 0; i < sample.size(); ++i) {
    ++counts[i % 4];
    if (sample[i] == '\0') ++zeros[i % 4];
  }
  const auto all = [&](std::size_t k) { return zeros[k] == counts[k]; };
  const auto few = [&](std::size_t k) { return 2 * zeros[k] < counts[k]; };
  // Outside the Basic Multilingual Plane UTF-32's third byte is not 0, but
  // text of this kind is Latin.
  if (bytes.size() % 4 == 0 && all(2) && all(3) && few(0)) return TextEncoding::utf32le;
  if (bytes.size() % 4 == 0 && all(0) && all(1) && few(3)) return TextEncoding::utf32be;
  const std::size_t evenZeros = zeros[0] + zeros[2];
  const std::size_t oddZeros = zeros[1] + zeros[3];
  const std::size_t pairs = counts[1] + counts[3];
  if (bytes.size() % 2 == 0 && evenZeros == 0 && 2 * oddZeros >= pairs) return TextEncoding::utf16le;
  if (bytes.size() % 2 == 0 && oddZeros == 0 && 2 * evenZeros >= pairs) return TextEncoding::utf16be;
  return std::nullopt;
}

DecodedText units(std::string_view bytes, TextEncoding encoding) {
  const bool little = encoding == TextEncoding::utf16le || encoding == TextEncoding::utf32le;
  const std::size_t size = encoding == TextEncoding::utf16le || encoding == TextEncoding::utf16be ? 2 : 4;
  auto text = fromUnits(bytes, size, little);
  if (!text) throw ReaderFailed(ReaderFailure::notText);
  if (text->starts_with(kUTF8Mark)) text->erase(0, kUTF8Mark.size());
  return {std::move(*text), encoding};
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
    // Each NUL would end a number after its first digit: never UTF-8.
    const auto encoding = marked ? std::nullopt : encodingOfNulPattern(bytes);
    if (!encoding) throw ReaderFailed(ReaderFailure::notTextFile);
    return units(bytes, *encoding);
  }
  if (text::isValidUTF8(bytes)) return {std::string(bytes), TextEncoding::utf8};
  // A file that says it is UTF-8 and is not is damaged, not another encoding.
  auto western = marked ? std::nullopt : fromWindows1252(bytes);
  if (!western) throw ReaderFailed(ReaderFailure::notText);
  return {std::move(*western), TextEncoding::windows1252};
}

}  // namespace bv
