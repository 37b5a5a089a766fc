#pragma once

#include <optional>
#include <string>

namespace bv {

// This computer's host name, or none when the system gives none.
std::optional<std::string> localHostName();

// The name a pairing announces for this computer: the host name, or "Linux computer"
// without one, cut to its first 80 characters.
std::string pairingDeviceName(const std::optional<std::string>& hostName);

}  // namespace bv
