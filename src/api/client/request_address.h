#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/net/url_parts.h"

namespace bv {

// One argument of a request path (a run, worker, step or device id, an
// idempotency key) as exactly one segment: every byte outside the unreserved
// characters, the sub-delimiters, ":" and "@" is percent-encoded, "/" and "%"
// included. An empty argument, "." and ".." would change which resource the
// path names and throw DPoPError(badURL).
std::string pathSegment(std::string_view argument);

// `path` (encoded segments joined by "/") appended to the base address as
// path components, and the query items, percent-encoded in the given order,
// set as its query when there are any (an empty list adds no "?"). Throws
// DPoPError(badURL) when the base address or the result is not an address.
std::string requestURL(std::string_view baseURL, std::string_view path, const std::vector<QueryItem>& query);

}  // namespace bv
