#pragma once

#include <string_view>

namespace bv::BridgeValidation {

// True when a search finds the pattern in the value. The patterns of the
// capture rules are anchored at both ends, and anchors mean the ends of the
// text: a final line break does not satisfy "$".
bool matches(std::string_view value, std::string_view pattern);

// A page origin a capture may come from: https with any host, or http on
// "localhost"; a port is allowed; no user part, no path beyond "/", no query
// or fragment (not even empty ones); at most 200 characters.
bool isAllowedOrigin(std::string_view origin);

// An RFC 3339 time with seconds, an optional fraction and "Z" or a signed
// "HH:MM" offset, naming a date and time that exist.
bool isISO8601(std::string_view text);

}  // namespace bv::BridgeValidation
