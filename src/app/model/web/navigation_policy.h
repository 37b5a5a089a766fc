#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bv {

// The server origin's scheme, host and port, and what the workspace web view
// does with any address: load it, hand it to the user's browser, or refuse it.
struct NavigationPolicy {
  enum class Decision { allow, openInBrowser, cancel };

  std::string scheme;  // "http" or "https"
  std::string host;    // lower case, not empty
  std::int64_t port = 443;

  // None unless the origin has an "http" or "https" scheme and a host. The
  // port is the origin's, else the scheme's.
  static std::optional<NavigationPolicy> fromOrigin(std::string_view origin);

  // Scheme and host without regard to case; a missing port is the scheme's.
  bool isSameOrigin(std::string_view url) const;
  // The origin as a page's script writes it (self.origin): no port when it
  // is the scheme's own.
  std::string serializedOrigin() const;
  // The server's own sign-in pages and endpoints, which only the user's
  // browser shows; the desktop endpoints under "/api/auth/desktop/" are not among them.
  bool requiresBrowserAuth(std::string_view url) const;
  Decision decide(std::string_view url, bool isMainFrame) const;

  bool operator==(const NavigationPolicy&) const = default;
};

}  // namespace bv
