/*
 * Turns the header lines libcurl delivers one at a time into a status and a header map. Each
 * status line starts the head over, so an interim 1xx head is dropped when the next status line
 * arrives. The empty line ends the head only once the status is 200 or more.
 */
#include "platform/linux/curl/response_head.h"

#include <charconv>

#include "core/text/utf8.h"

namespace bv {

namespace {

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string asciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace

void ResponseHeadParser::line(std::string_view raw) {
  // Once the head is complete, later lines such as trailers change nothing.
  if (complete_) return;
  while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r')) raw.remove_suffix(1);

  if (raw.starts_with("HTTP/")) {
    // "HTTP/1.1 200 OK" or "HTTP/2 200": a new head starts.
    headers_.clear();
    status_ = 0;
    const auto space = raw.find(' ');
    if (space != std::string_view::npos) {
      const std::string_view code = raw.substr(space + 1);
      // from_chars stops at the first non-digit, so "200 OK" gives 200. On failure the status
      // stays 0, and the head then never completes.
      std::from_chars(code.data(), code.data() + code.size(), status_);
    }
    return;
  }
  if (raw.empty()) {
    if (status_ >= 200) complete_ = true;
    return;
  }
  // Folded continuation lines are obsolete; a line without a colon is no field.
  if (raw.front() == ' ' || raw.front() == '\t') return;
  const auto colon = raw.find(':');
  if (colon == std::string_view::npos) return;
  // Names are trimmed and lowercased, and values are made valid UTF-8. A repeated name keeps its
  // last value.
  headers_[asciiLower(trim(raw.substr(0, colon)))] = text::toValidUTF8(trim(raw.substr(colon + 1)));
}

}  // namespace bv
