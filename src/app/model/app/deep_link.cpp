/*
 * Turns one of the app's own links into a route. It parses the address and rejects any other
 * scheme or any user, password, port or fragment. It then puts the host and the path components
 * after the first into one list of parts. The first part, compared without case, picks the route,
 * and every slug or run id must pass isSafePathSegment before it is set into a workspace path.
 */
#include "app/model/app/deep_link.h"

#include <vector>

#include "app/model/app/path_segment.h"
#include "app/model/web/web_address.h"
#include "bv/bundle_info.h"

namespace bv::DeepLink {

std::optional<DeepLinkRoute> route(std::string_view url) {
  const auto address = readWebAddress(url);
  if (!address || address->scheme != bundle::kURLScheme) return std::nullopt;
  const auto& written = address->parts;
  if (written.user || written.password || written.port || written.fragment) return std::nullopt;

  // The host form and the path form read the same: the host, when there is
  // one, then every path component after the first.
  std::vector<std::string> parts;
  if (written.host && !written.host->empty()) {
    auto host = percentDecode(*written.host);
    if (!host) return std::nullopt;
    parts.push_back(std::move(*host));
  }
  for (std::size_t i = 1; i < address->pathComponents.size(); ++i) parts.push_back(address->pathComponents[i]);
  if (parts.empty()) return std::nullopt;

  // Only the keyword is lower-cased: "agent", "runs" and the ids keep their case, so RUN/abc
  // routes to run "abc" while w/x/Agent/runs/1 routes nowhere.
  const std::string first = asciiLowercased(parts[0]);
  if (first == "run" && parts.size() == 2 && isSafePathSegment(parts[1])) return DeepLinkRoute::run(parts[1]);
  if (first == "w" && parts.size() == 2 && isSafePathSegment(parts[1])) return DeepLinkRoute::path("/w/" + parts[1]);
  if (first == "w" && parts.size() == 5 && isSafePathSegment(parts[1]) && parts[2] == "agent" && parts[3] == "runs" &&
      isSafePathSegment(parts[4])) {
    return DeepLinkRoute::path("/w/" + parts[1] + "/agent/runs/" + parts[4]);
  }
  if (first == "capture" && parts.size() == 1) return DeepLinkRoute::capture();
  // Settings is the only route that refuses a query; run, path and capture links ignore one.
  if (first == "settings" && parts.size() == 1 && !written.query) return DeepLinkRoute::settings();
  return std::nullopt;
}

}  // namespace bv::DeepLink
