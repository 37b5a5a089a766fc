#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "api/client/http_transport.h"

namespace bv {

// Asks for the server's pairing page before the browser is sent to it: a
// browser that cannot load it shows an error page of its own, which the app
// never learns of, and would wait for an approval that cannot come.
//
// None when the server answered, whatever its status (the browser then
// shows the server's own page); else the sentence that says so, naming the
// host: nothing answered, or a gateway answered for a server behind it that
// did not (502, 503, 504). Blocking; a stop ends it in Cancelled.
std::optional<std::string> pairingPageUnreached(HTTPTransport& transport, const std::string& url, std::stop_token stop);

// "Couldn't reach your workspace at <host>. Check your connection and try
// again."; without a host, the same without "at".
std::string workspaceUnreachedText(const std::string& host);

}  // namespace bv
