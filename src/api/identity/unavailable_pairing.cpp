/*
 * A pairing starter for builds without pairing: both operations throw PairingUnavailable and
 * ignore every argument, including the stop token.
 */
#include "api/identity/unavailable_pairing.h"

namespace bv {

PairingUnavailable::PairingUnavailable() : std::runtime_error("Device pairing is not available in this build yet.") {}

std::string UnavailablePairing::deviceKeyThumbprint() { throw PairingUnavailable(); }

void UnavailablePairing::completePairing(const std::string&, const std::string&, const std::string&, std::stop_token) {
  throw PairingUnavailable();
}

}  // namespace bv
