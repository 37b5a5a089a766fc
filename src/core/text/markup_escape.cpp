/*
 * Escapes one byte at a time. Bytes of multibyte UTF-8 are all 0x80 or above, so they never equal
 * the five ASCII characters and pass through unchanged.
 */
#include "core/text/markup_escape.h"

namespace bv::text {

std::string escapedMarkup(std::string_view text, MarkupQuotes quotes) {
  const bool quotesToo = quotes == MarkupQuotes::escaped;
  std::string out;
  // The output is never shorter than the input.
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += quotesToo ? "&quot;" : "\""; break;
      case '\'': out += quotesToo ? "&#39;" : "'"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace bv::text
