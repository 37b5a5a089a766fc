/*
 * Cleans outside text one code point at a time. forEachCodePoint decodes UTF-8, marks ill-formed
 * bytes and stops when its visitor returns false. kindOf sorts each code point into kept, line
 * break, tab or removed. plainText rebuilds the text from that sorting, and firstHiddenCharacter
 * stops at the first code point that plainText would not copy unchanged.
 */
#include "core/text/plain_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace bv::text {

namespace {

enum class Kind { plain, lineBreak, tab, removed };

Kind kindOf(UChar32 c) {
  // CR, LF, U+2028 and U+2029 all count as line breaks; plainText merges CR LF before this is
  // asked.
  if (c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029) return Kind::lineBreak;
  if (c == '\t') return Kind::tab;
  // The joiners are format characters, so this check must come before the category test below or
  // they would be removed.
  if (c == 0x200C || c == 0x200D) return Kind::plain;
  const int8_t type = u_charType(c);
  // Direction controls, U+FEFF and other invisible characters fall under the control or format
  // category and are dropped here.
  return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR ? Kind::removed : Kind::plain;
}

// Calls `visit(begin, end, c)` for each code point; ill-formed bytes come as
// U+FFFD.
template <class Visit>
void forEachCodePoint(std::string_view text, Visit&& visit) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    // U8_NEXT sets a negative value for an ill-formed sequence, and `i` has already moved past it.
    // The visitor gets U+FFFD plus a flag, and a false return ends the walk.
    if (!visit(static_cast<std::size_t>(start), static_cast<std::size_t>(i), c < 0 ? 0xFFFD : c, c < 0)) return;
  }
}

}  // namespace

// kindOf does not call this; plainText already removes these code points because they are format
// characters.
bool isDirectionControl(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string plainText(std::string_view text, LineBreaks lineBreaks) {
  std::string out;
  out.reserve(text.size());
  bool afterCR = false;
  forEachCodePoint(text, [&](std::size_t begin, std::size_t end, UChar32 c, bool illFormed) {
    // An LF right after a CR is skipped, so "a\r\nb" with `kept` gives "a\nb", not "a\n\nb". An
    // ill-formed sequence resets `afterCR` because its value is U+FFFD.
    const bool crLF = afterCR && c == '\n';
    afterCR = c == '\r';
    if (crLF) return true;
    if (illFormed) {
      out += "\xEF\xBF\xBD";
      return true;
    }
    switch (kindOf(c)) {
      // Kept code points are copied as their original bytes, not re-encoded.
      case Kind::plain: out.append(text.substr(begin, end - begin)); break;
      case Kind::lineBreak: out += lineBreaks == LineBreaks::kept ? '\n' : ' '; break;
      case Kind::tab: out += ' '; break;
      case Kind::removed: break;
    }
    return true;
  });
  return out;
}

std::optional<char32_t> firstHiddenCharacter(std::string_view text, LineBreaks lineBreaks) {
  std::optional<char32_t> found;
  forEachCodePoint(text, [&](std::size_t, std::size_t, UChar32 c, bool illFormed) {
    const Kind kind = illFormed ? Kind::removed : kindOf(c);
    // Only a plain "\n" with `kept` passes as a line break. CR and U+2028 are reported even then,
    // because plainText rewrites them.
    if (kind == Kind::plain || (kind == Kind::lineBreak && c == '\n' && lineBreaks == LineBreaks::kept)) return true;
    // For ill-formed bytes this is U+FFFD.
    found = static_cast<char32_t>(c);
    return false;
  });
  return found;
}

}  // namespace bv::text
