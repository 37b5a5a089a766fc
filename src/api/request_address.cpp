/*
 * Builds request addresses. pathSegment percent-encodes one argument so that it stays a single
 * path segment, and requestURL joins a base URL, a path and query items, percent-encoding each
 * query name and value. Both report an unusable result by throwing DPoPError with badURL.
 */
#include "api/request_address.h"

#include <array>

#include "api/dpop.h"

namespace bv {

namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

bool isSubDelimiter(unsigned char c) {
  constexpr std::string_view kSubDelimiters = "!$&'()*+,;=";
  return kSubDelimiters.find(static_cast<char>(c)) != std::string_view::npos;
}

template <class Allowed>
std::string percentEncode(std::string_view text, Allowed allowed) {
  // Each byte outside the allowed set becomes % and two uppercase hex digits, high nibble first: a
  // space, 0x20, becomes %20, and the bytes 0xC3 0xA9 become %C3%A9.
  constexpr std::array<char, 16> kHex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                         '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (allowed(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

// Query text keeps what RFC 3986 allows in a query except the characters
// that separate or re-read items ("&", "=", "+") .
bool isQueryCharacter(unsigned char c) {
  constexpr std::string_view kKept = "!$'()*,;:@/?";
  return isUnreserved(c) || kKept.find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string pathSegment(std::string_view argument) {
  // "/" is not in the allowed set, so "a/b" becomes "a%2Fb" and cannot split into two segments;
  // empty, "." and ".." are refused because they would name no segment or move up the path.
  if (argument.empty() || argument == "." || argument == "..") throw DPoPError(DPoPError::Case::badURL);
  return percentEncode(argument, [](unsigned char c) { return isUnreserved(c) || isSubDelimiter(c) || c == ':' || c == '@'; });
}

std::string requestURL(std::string_view baseURL, std::string_view path, const std::vector<QueryItem>& query) {
  const auto base = splitURL(baseURL);
  if (!base || baseURL.empty()) throw DPoPError(DPoPError::Case::badURL);

  std::string address = base->withoutQueryAndFragment();
  if (!path.empty()) {
    if (address.empty() || address.back() != '/') address += '/';
    // The path is appended as given, with no encoding here.
    address += path;
  }
  // Given query items replace the base's query, and with none the base's query is kept; the
  // fragment is kept either way.
  if (!query.empty()) {
    address += '?';
    bool first = true;
    for (const QueryItem& item : query) {
      if (!first) address += '&';
      first = false;
      address += percentEncode(item.name, isQueryCharacter);
      if (item.value) address += '=' + percentEncode(*item.value, isQueryCharacter);
    }
  } else if (base->query) {
    address += '?' + *base->query;
  }
  if (base->fragment) address += '#' + *base->fragment;

  // The finished address must split again, so a join that no longer parses is refused with badURL.
  if (!splitURL(address)) throw DPoPError(DPoPError::Case::badURL);
  return address;
}

}  // namespace bv
