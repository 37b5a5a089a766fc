/*
 * Splits UTF-8 text into lines at one-byte and multi-byte line breaks, keeping the bytes between
 * breaks as they are.
 */
#include "evidence/readers/text_lines.h"

namespace bv {

std::vector<std::string> splitLines(std::string_view text) {
  // UTF-8 of U+0085, U+2028 and U+2029, tried at each byte that is not a one-byte break.
  static constexpr std::string_view kMultiByte[] = {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      lines.push_back(std::move(line));
      line.clear();
      ++i;
      continue;
    }
    bool broke = false;
    for (auto separator : kMultiByte) {
      if (text.substr(i).starts_with(separator)) {
        lines.push_back(std::move(line));
        line.clear();
        i += separator.size();
        broke = true;
        break;
      }
    }
    if (!broke) line += text[i++];
  }
  // The last line is always pushed: empty text gives one empty line, and text ending in a break
  // gives a trailing empty one.
  lines.push_back(std::move(line));
  return lines;
}

}  // namespace bv
