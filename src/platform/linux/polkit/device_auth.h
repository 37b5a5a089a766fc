#pragma once

#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "api/identity/owner_confirming.h"

namespace bv {

// Asks the person at this computer to prove they own it, through polkit: an
// action whose default is "auth_self" (the user's own password, or whatever
// the desktop's authentication agent offers), checked with user interaction.
// Nothing is retained between calls, so every call prompts again.
class DeviceAuth final : public OwnerConfirming {
 public:
  // The action shipped in data/polkit/com.brivanta.mac.policy.
  static constexpr const char* kActionId = "com.brivanta.mac.confirm-owner";

  // Polkit on the system bus.
  DeviceAuth() = default;
  // Polkit on the bus at this D-Bus address.
  explicit DeviceAuth(std::string busAddress) : busAddress_(std::move(busAddress)) {}

  // Blocks until the prompt is answered. True only when the owner
  // authenticated; no bus, no polkit authority, no agent, a dismissed prompt
  // or any error answers false. A stop dismisses the prompt and throws
  // Cancelled. polkit shows the action's own message: it accepts a message
  // from privileged callers only, so `reason` does not reach the prompt.
  bool verify(std::string_view reason, std::stop_token stop) const override;

 private:
  std::string busAddress_;
};

}  // namespace bv
