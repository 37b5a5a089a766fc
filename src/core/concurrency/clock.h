#pragma once

#include "core/time/date.h"

namespace bv {

// Where the current date comes from, so that timing rules can be tested.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Date now() = 0;
};

class SystemClock final : public Clock {
 public:
  Date now() override;
};

// The process's one system clock, for defaults; it keeps no state.
Clock& systemClock();

}  // namespace bv
