// libcurl's transport, built as the module brivanta-curl.so: the app links no
// libcurl, and loads this on its first request.

#include "platform/linux/curl/curl_http_transport.h"
#include "platform/linux/http/curl_module.h"

extern "C" __attribute__((visibility("default"))) bv::HTTPTransport* bv_curl_http_transport_new_v1() {
  return new bv::CurlHTTPTransport();
}

// The seam's type checks the entry's.
[[maybe_unused]] static constexpr bv::CurlTransportFactory kEntry = &bv_curl_http_transport_new_v1;
