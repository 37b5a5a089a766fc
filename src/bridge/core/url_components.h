#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bv {

// The parts of a URI reference (RFC 3986) as written, without percent-decoding.
// A part that is absent is distinct from one that is present but empty
// ("https://h?" has an empty query).
struct URLComponents {
  std::optional<std::string> scheme;
  std::optional<std::string> userInfo;  // everything before "@" in the authority
  std::optional<std::string> host;      // present whenever there is an authority; may be empty
  std::optional<std::string> port;      // digits only; may be empty ("https://h:")
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
  bool operator==(const URLComponents&) const = default;
};

// Nothing when the text is not a URI reference: a character outside the
// grammar (spaces, non-ASCII, a lone "%"), a malformed scheme, port or IP literal.
std::optional<URLComponents> parseURLComponents(std::string_view text);

}  // namespace bv
