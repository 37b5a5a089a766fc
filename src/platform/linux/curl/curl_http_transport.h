#pragma once

#include <chrono>

#include "api/client/http_transport.h"
#include "platform/linux/curl/curl_handle_pool.h"

namespace bv {

// HTTPTransport over libcurl. Each load has handles of its own while it runs,
// so any number of threads may load at once; a load that ended well leaves
// them, with its open connection, to the next (see CurlHandlePool). A load
// fails when nothing is sent or received for the idle limit; there is no
// limit on its total time, so a long event stream that keeps arriving
// survives. Redirects are returned, not followed; loopback peers are never
// reached through a proxy.
class CurlHTTPTransport final : public HTTPTransport {
 public:
  static constexpr std::chrono::milliseconds kDefaultIdleLimit{60'000};

  explicit CurlHTTPTransport(std::chrono::milliseconds idleLimit = kDefaultIdleLimit);

  HTTPResponse send(const HTTPRequest& request, std::stop_token stop) override;
  HTTPResponse stream(const HTTPRequest& request, const LineCallback& onLine, std::stop_token stop) override;

 private:
  HTTPResponse load(const HTTPRequest& request, LineCallback onLine, std::stop_token stop);

  std::chrono::milliseconds idleLimit_;
  CurlHandlePool handles_;
};

}  // namespace bv
