#pragma once

#include <stop_token>

#include "api/client/http_transport.h"
#include "core/concurrency/sleeper.h"

namespace bv {

// Sends through the transport and gives the whole answer `seconds` to
// arrive: a load still running then is stopped and fails with
// TransportError(timedOut). A stop of the caller still ends it in
// bv::Cancelled. The time limit is waited for on `sleeper`.
HTTPResponse sendWithin(HTTPTransport& transport, Sleeper& sleeper, const HTTPRequest& request, double seconds,
                        std::stop_token stop);

}  // namespace bv
