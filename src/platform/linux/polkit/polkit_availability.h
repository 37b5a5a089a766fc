#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "settings/window/settings_window_sources.h"

namespace bv {

// Whether the owner can be asked through polkit here: an authority answers
// on the system bus and knows the project's confirm-owner action. Blocks on
// D-Bus (a few seconds at most): off the main thread.
class PolkitAvailability final : public OwnerConfirmationAvailability {
 public:
  // polkit on the system bus.
  PolkitAvailability() = default;
  // polkit on the bus at this D-Bus address.
  explicit PolkitAvailability(std::string busAddress) : busAddress_(std::move(busAddress)) {}

  // A stop throws Cancelled.
  std::optional<std::string> unavailableReason(std::stop_token stop) override;

 private:
  std::string busAddress_;
};

}  // namespace bv
