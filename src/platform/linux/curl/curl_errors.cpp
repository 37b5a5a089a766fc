/*
 * Maps a failed libcurl result code to a transport error code through a fixed table, and picks the
 * message the error carries.
 */
#include "platform/linux/curl/curl_errors.h"

#include <string>

namespace bv {

namespace {

struct Mapping {
  CURLcode curl;
  TransportError::Code code;
};

using C = TransportError::Code;
// Several libcurl codes share one error code; both resolve failures, for example, give
// cannotFindHost.
constexpr Mapping kMappings[] = {
    {CURLE_URL_MALFORMAT, C::badURL},
    {CURLE_UNSUPPORTED_PROTOCOL, C::unsupportedURL},
    {CURLE_COULDNT_RESOLVE_HOST, C::cannotFindHost},
    {CURLE_COULDNT_RESOLVE_PROXY, C::cannotFindHost},
    {CURLE_COULDNT_CONNECT, C::cannotConnectToHost},
    {CURLE_OPERATION_TIMEDOUT, C::timedOut},
    {CURLE_SEND_ERROR, C::networkConnectionLost},
    {CURLE_RECV_ERROR, C::networkConnectionLost},
    {CURLE_PARTIAL_FILE, C::networkConnectionLost},
    {CURLE_HTTP2, C::networkConnectionLost},
    {CURLE_HTTP2_STREAM, C::networkConnectionLost},
    {CURLE_SSL_CONNECT_ERROR, C::secureConnectionFailed},
    {CURLE_PEER_FAILED_VERIFICATION, C::secureConnectionFailed},
    {CURLE_SSL_CERTPROBLEM, C::secureConnectionFailed},
    {CURLE_SSL_CIPHER, C::secureConnectionFailed},
    {CURLE_SSL_CACERT_BADFILE, C::secureConnectionFailed},
    {CURLE_WEIRD_SERVER_REPLY, C::badServerResponse},
    {CURLE_GOT_NOTHING, C::badServerResponse},
};

}  // namespace

TransportError curlTransportError(CURLcode code, const char* detail) {
  TransportError::Code mapped = C::unknown;
  // The whole table is walked and a later matching row would win. Each libcurl code appears once,
  // so at most one row matches, and a code missing from the table stays unknown.
  for (const Mapping& m : kMappings) {
    if (m.curl == code) mapped = m.code;
  }
  // A null or empty detail falls back to libcurl's own text for the code.
  return TransportError(mapped, detail != nullptr && *detail != '\0' ? detail : curl_easy_strerror(code));
}

}  // namespace bv
