#pragma once

#include "evidence/owner_confirmation.h"
#include "platform/linux/polkit/device_auth.h"

namespace bv {

// The owner confirmation of the evidence review, through polkit.
class PolkitOwnerConfirmation final : public OwnerConfirmation {
 public:
  bool verify(std::string_view reason, std::stop_token stop) override { return auth_.verify(reason, std::move(stop)); }

 private:
  DeviceAuth auth_;
};

}  // namespace bv
