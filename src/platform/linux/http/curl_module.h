#pragma once

#include "api/client/http_transport.h"

namespace bv {

// libcurl's transport (platform/linux/curl), in a module of its own
// (brivanta-curl.so) so that libcurl and the libraries it pulls in load only
// when the app first makes a request. The entry point makes a new transport
// with its own pool of connections; the caller owns it. Throws
// TransportError when libcurl cannot start. The name carries the version of
// this seam.
using CurlTransportFactory = HTTPTransport* (*)();
inline constexpr const char* kCurlModuleFile = "brivanta-curl.so";
inline constexpr const char* kCurlModuleEntry = "bv_curl_http_transport_new_v1";

}  // namespace bv
