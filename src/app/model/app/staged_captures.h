#pragma once

#include <cstddef>

#include "core/concurrency/observable.h"

namespace bv {

// What the dock badge and the tray read of the browser-capture intake.
class StagedCaptures {
 public:
  virtual ~StagedCaptures() = default;
  // How many captures wait for the user's confirmation.
  virtual Observable<std::size_t>& stagedCount() = 0;
};

}  // namespace bv
