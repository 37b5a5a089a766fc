#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

#include "api/client/http_transport.h"
#include "platform/linux/http/curl_module.h"
#include "platform/linux/module/platform_module.h"

namespace bv {

// The app's HTTP transport: libcurl's, from its module (brivanta-curl.so
// beside the program), loaded by the first request on the thread that makes
// it, never at start. Requests made while it loads wait for it and are then
// sent once each. While the module cannot be loaded, every request fails with
// TransportError (transportMissing) saying which file is missing and what to
// install; nothing is sent. The app makes one and hands it to every client,
// so they share one pool of connections. Thread-safe.
class CurlModuleTransport final : public HTTPTransport {
 public:
  explicit CurlModuleTransport(std::filesystem::path module = moduleBesideSelf(kCurlModuleFile));
  ~CurlModuleTransport() override;
  CurlModuleTransport(const CurlModuleTransport&) = delete;
  CurlModuleTransport& operator=(const CurlModuleTransport&) = delete;

  HTTPResponse send(const HTTPRequest& request, std::stop_token stop) override;
  HTTPResponse stream(const HTTPRequest& request, const LineCallback& onLine, std::stop_token stop) override;

 private:
  // The module's transport, loading it first.
  HTTPTransport& loaded(const std::stop_token& stop);

  PlatformModule module_;
  std::mutex mutex_;  // guards making the transport; it never changes after
  std::unique_ptr<HTTPTransport> transport_;
};

}  // namespace bv
