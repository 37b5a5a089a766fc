#pragma once

#include <curl/curl.h>

#include "api/client/transport_error.h"

namespace bv {

// The transport error for a failed libcurl transfer; detail is libcurl's own
// message for it (its error buffer), or the code's text when that is empty.
TransportError curlTransportError(CURLcode code, const char* detail);

}  // namespace bv
