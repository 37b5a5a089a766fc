#pragma once

#include <chrono>

#include "api/client/http_transport.h"

namespace bv {

// HTTPTransport over libcurl. Each load has its own handles, so any number of
// threads may load at once. A load fails when nothing is sent or received for
// the idle limit; there is no limit on its total time, so a long event stream
// that keeps arriving survives. Redirects are returned, not followed; loopback
// peers are never reached through a proxy.
class CurlHTTPTransport final : public HTTPTransport {
 public:
  static constexpr std::chrono::milliseconds kDefaultIdleLimit{60'000};

  explicit CurlHTTPTransport(std::chrono::milliseconds idleLimit = kDefaultIdleLimit);

  HTTPResponse send(const HTTPRequest& request, std::stop_token stop) override;
  HTTPResponse stream(const HTTPRequest& request, const LineCallback& onLine, std::stop_token stop) override;

 private:
  HTTPResponse load(const HTTPRequest& request, LineCallback onLine, std::stop_token stop) const;

  std::chrono::milliseconds idleLimit_;
};

}  // namespace bv
