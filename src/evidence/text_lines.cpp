/*
 * Splits text at line breaks of one byte and at the UTF-8 forms of U+0085, U+2028 and U+2029,
 * handing each piece in order to a callback; splitLines copies the pieces.
 */
#include "evidence/text_lines.h"

namespace bv {

void forEachLine(std::string_view text, const std::function<bool(std::string_view)>& line) {
  static constexpr std::string_view kMultiByte[] = {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    std::size_t breakLength = 0;
    if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      breakLength = 1;
    } else if (static_cast<unsigned char>(c) >= 0xC2) {
      for (auto separator : kMultiByte) {
        if (text.substr(i).starts_with(separator)) breakLength = separator.size();
      }
    }
    if (breakLength == 0) {
      ++i;
      continue;
    }
    if (!line(text.substr(start, i - start))) return;
    i += breakLength;
    start = i;
  }
  // The piece after the last break is always given, empty when the text ends in a break.
  line(text.substr(start));
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  forEachLine(text, [&](std::string_view piece) {
    lines.emplace_back(piece);
    return true;
  });
  return lines;
}

}  // namespace bv
