#pragma once

#include <stop_token>
#include <string>

namespace bv {

// How the app shell completes a pairing: the runner controller adopts it, and
// UnavailablePairing stands in where pairing cannot be offered.
class PairingStarter {
 public:
  virtual ~PairingStarter() = default;

  // The RFC 7638 thumbprint of this computer's device key. May throw.
  virtual std::string deviceKeyThumbprint() = 0;

  // Exchanges the pairing code for device tokens and starts the runner.
  // Blocking; call from a worker thread. May throw; a stop ends it with Cancelled.
  virtual void completePairing(const std::string& code, const std::string& state, const std::string& verifier,
                               std::stop_token stop) = 0;
};

}  // namespace bv
