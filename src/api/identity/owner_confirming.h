#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace bv {

// Asks the person at this computer to prove they own it (their password, or
// whatever the desktop offers), as metrics are saved only with the owner's
// consent when the user asks for it. The platform implements it.
class OwnerConfirming {
 public:
  virtual ~OwnerConfirming() = default;

  // Blocks until the owner answers, so it runs on a worker thread, never on
  // the main thread. True only when the owner authenticated; a refusal, a
  // dismissed prompt, nothing to ask with and any failure answer false, alike.
  // A stop ends the wait with Cancelled.
  virtual bool verify(std::string_view reason, std::stop_token stop) const = 0;
};

// Whether the owner of this computer can be asked to confirm a capture.
// Blocks on D-Bus, so it runs off the main thread.
class OwnerConfirmationAvailability {
 public:
  virtual ~OwnerConfirmationAvailability() = default;
  // A sentence saying why owner confirmation cannot work here; none when it can.
  virtual std::optional<std::string> unavailableReason(std::stop_token stop) = 0;
};

}  // namespace bv
