/*
 * Builds request addresses. pathSegment encodes one argument as a single path segment. requestURL
 * parses the base with splitURL and drops its query and fragment, then appends the path. It then
 * appends the new query, or the base's own query when there are no items, and finally the
 * fragment. It parses the result again. Both functions throw DPoPError(badURL).
 */
#include "api/client/request_address.h"

#include "api/identity/dpop.h"
#include "core/net/percent_encoding.h"

namespace bv {

namespace {

// A path segment keeps RFC 3986's sub-delimiters, ":" and "@".
constexpr std::string_view kSegmentKept = "!$&'()*+,;=:@";
// Query text keeps what RFC 3986 allows in a query except the characters
// that separate or re-read items ("&", "=", "+").
constexpr std::string_view kQueryKept = "!$'()*,;:@/?";

}  // namespace

std::string pathSegment(std::string_view argument) {
  // Checked before encoding because "." is unreserved, so a dot segment would pass through
  // percentEncode unchanged.
  if (argument.empty() || argument == "." || argument == "..") throw DPoPError(DPoPError::Case::badURL);
  return percentEncode(argument, kSegmentKept);
}

std::string requestURL(std::string_view baseURL, std::string_view path, const std::vector<QueryItem>& query) {
  const auto base = splitURL(baseURL);
  // An empty base is refused even if splitURL accepts it.
  if (!base || baseURL.empty()) throw DPoPError(DPoPError::Case::badURL);

  std::string address = base->withoutQueryAndFragment();
  if (!path.empty()) {
    if (address.empty() || address.back() != '/') address += '/';
    address += path;
  }
  if (!query.empty()) {
    address += '?';
    bool first = true;
    for (const QueryItem& item : query) {
      if (!first) address += '&';
      first = false;
      address += percentEncode(item.name, kQueryKept);
      // An item without a value adds its name alone, e.g. "?all" rather than "?all=".
      if (item.value) address += '=' + percentEncode(*item.value, kQueryKept);
    }
  } else if (base->query) {
    address += '?' + *base->query;
  }
  if (base->fragment) address += '#' + *base->fragment;

  // The joined address must parse again, so a path that makes it unreadable is refused here.
  if (!splitURL(address)) throw DPoPError(DPoPError::Case::badURL);
  return address;
}

}  // namespace bv
