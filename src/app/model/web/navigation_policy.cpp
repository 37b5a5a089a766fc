/*
 * Judges web view navigations against one http or https origin, taken as scheme, host and
 * effective port. Same-origin pages load in the view, except login, signup and non-desktop auth
 * routes, which are cancelled. Main-frame navigations to other web origins open in the browser.
 * Every other address is cancelled, except "about:blank".
 */
#include "app/model/web/navigation_policy.h"

#include "app/model/web/web_address.h"
#include "core/text/number_text.h"

namespace bv {

namespace {

bool isWebScheme(const std::optional<std::string>& scheme) { return scheme == "http" || scheme == "https"; }

}  // namespace

std::optional<NavigationPolicy> NavigationPolicy::fromOrigin(std::string_view origin) {
  const auto address = readWebAddress(origin);
  if (!address || !isWebScheme(address->scheme) || !address->host) return std::nullopt;
  // The effective port is kept, so an address with its scheme's default port written out still
  // matches one without it.
  return NavigationPolicy{*address->scheme, *address->host, address->effectivePort()};
}

bool NavigationPolicy::isSameOrigin(std::string_view url) const {
  const auto address = readWebAddress(url);
  if (!address || !address->scheme || !address->host) return false;
  return *address->scheme == scheme && *address->host == host && address->effectivePort() == port;
}

std::string NavigationPolicy::serializedOrigin() const {
  const std::int64_t schemePort = scheme == "https" ? 443 : 80;
  std::string serialized = scheme + "://" + host;
  if (port != schemePort) serialized += ":" + text::decimal(port);
  return serialized;
}

bool NavigationPolicy::requiresBrowserAuth(std::string_view url) const {
  if (!isSameOrigin(url)) return false;
  // isSameOrigin returned true, so the address parsed and has a value here.
  const std::string path = readWebAddress(url)->path;
  if (path == "/login" || path == "/signup") return true;
  // "/api/auth/session" needs the browser; "/api/auth/desktop/token" stays in the view.
  return path.starts_with("/api/auth/") && !path.starts_with("/api/auth/desktop/");
}

NavigationPolicy::Decision NavigationPolicy::decide(std::string_view url, bool isMainFrame) const {
  if (url == "about:blank") return Decision::allow;
  const auto address = readWebAddress(url);
  if (!address || !isWebScheme(address->scheme)) return Decision::cancel;
  if (isSameOrigin(url)) return requiresBrowserAuth(url) ? Decision::cancel : Decision::allow;
  // A subframe from another origin is cancelled rather than opened in the browser.
  return isMainFrame ? Decision::openInBrowser : Decision::cancel;
}

}  // namespace bv
