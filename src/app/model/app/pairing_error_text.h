#pragma once

#include <exception>
#include <functional>
#include <string>

namespace bv {

// The sentence shown when the pairing exchange fails. Called on the thread
// that ran the exchange.
using PairingErrorText = std::function<std::string(const std::exception_ptr& error)>;

// "Couldn't reach Brivanta. Check your connection and try again." for a
// transport failure, else "Couldn't link this Mac. Open the browser to
// approve pairing again.". The desktop API's own errors, whose server
// message is shown, are read by the text the application installs.
std::string defaultPairingErrorText(const std::exception_ptr& error);

inline constexpr const char* kPairingUnreachableText = "Couldn't reach Brivanta. Check your connection and try again.";
inline constexpr const char* kPairingLinkFailedText =
    "Couldn't link this Mac. Open the browser to approve pairing again.";

}  // namespace bv
