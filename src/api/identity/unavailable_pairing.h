#pragma once

#include <stdexcept>
#include <stop_token>
#include <string>

#include "api/identity/pairing_starter.h"

namespace bv {

// "Device pairing is not available in this build yet."
struct PairingUnavailable : std::runtime_error {
  PairingUnavailable();
};

// A pairing starter that cannot pair: both operations throw PairingUnavailable.
class UnavailablePairing final : public PairingStarter {
 public:
  std::string deviceKeyThumbprint() override;
  void completePairing(const std::string& code, const std::string& state, const std::string& verifier,
                       std::stop_token stop) override;
};

}  // namespace bv
