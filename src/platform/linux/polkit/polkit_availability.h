#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "api/identity/owner_confirming.h"

namespace bv {

// Whether the owner can be asked through polkit here: an authority answers
// on the system bus and knows the project's confirm-owner action. Blocks on
// D-Bus (a few seconds at most): off the main thread.
class PolkitAvailability final : public OwnerConfirmationAvailability {
 public:
  // Why owner confirmation cannot work on this computer.
  static constexpr std::string_view kNoPolkitText =
      "Confirming captures needs polkit, which isn’t answering on this computer.";
  static constexpr std::string_view kNoPolkitActionText =
      "Confirming captures needs Brivanta’s polkit action, which isn’t installed on this computer.";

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
