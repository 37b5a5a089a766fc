#pragma once

#include <stop_token>
#include <string_view>

namespace bv {

// Asks the person at this computer to prove they own it before evidence
// leaves it. Blocking (it may show a prompt); call from a worker thread.
class OwnerConfirmation {
 public:
  virtual ~OwnerConfirmation() = default;
  // True only when the owner confirmed; false when refused, unavailable or
  // failed. A stop ends it with Cancelled.
  virtual bool verify(std::string_view reason, std::stop_token stop) = 0;
};

}  // namespace bv
