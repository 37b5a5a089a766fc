#include "platform/linux/http/curl_module_transport.h"

#include "api/client/transport_error.h"
#include "core/concurrency/cancelled.h"

namespace bv {

CurlModuleTransport::CurlModuleTransport(std::filesystem::path module)
    : module_(std::move(module), {.feature = "Network", .package = "libcurl4", .entry = kCurlModuleEntry}) {}

// The module stays loaded: the transport it made is destroyed by its own code.
CurlModuleTransport::~CurlModuleTransport() = default;

HTTPResponse CurlModuleTransport::send(const HTTPRequest& request, std::stop_token stop) {
  return loaded(stop).send(request, stop);
}

HTTPResponse CurlModuleTransport::stream(const HTTPRequest& request, const LineCallback& onLine, std::stop_token stop) {
  return loaded(stop).stream(request, onLine, stop);
}

HTTPTransport& CurlModuleTransport::loaded(const std::stop_token& stop) {
  // A stopped request ends so whether or not the module loads.
  throwIfCancelled(stop);
  const std::lock_guard lock(mutex_);
  if (!transport_) {
    void* entry = nullptr;
    try {
      entry = module_.entry();
    } catch (const PlatformModule::Missing& missing) {
      throw TransportError(TransportError::Code::transportMissing, missing.what());
    }
    transport_.reset(reinterpret_cast<CurlTransportFactory>(entry)());
  }
  return *transport_;
}

}  // namespace bv
