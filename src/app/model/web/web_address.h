#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/net/url_parts.h"

namespace bv {

// A web address read the way the shell compares pages: scheme and host in
// lower case, host and path percent-decoded.
struct WebAddress {
  URLParts parts;  // as written
  std::optional<std::string> scheme;
  // None when the address has no authority or an empty host.
  std::optional<std::string> host;
  // None when the address names no port (or an empty one).
  std::optional<std::int64_t> port;
  // Decoded; a trailing "/" stays ("/w/" is a workspace path without slug).
  std::string path;
  // "/" first for an absolute path, then the non-empty segments, each decoded
  // on its own (so "%2F" stays inside its segment).
  std::vector<std::string> pathComponents;

  // The port, or the one the scheme implies (443 for "https", else 80).
  std::int64_t effectivePort() const;
};

// None when the text is not an address, or its port is not a TCP port.
std::optional<WebAddress> readWebAddress(std::string_view url);

// The address without its fragment (unchanged when it does not parse).
std::string withoutFragment(std::string_view url);

// The address without its query and fragment (unchanged when it does not parse).
std::string withoutQueryAndFragment(std::string_view url);

std::string asciiLowercased(std::string_view text);

}  // namespace bv
