#pragma once

#include <chrono>

namespace bv {

// Where elapsed time is read from: unlike bv::Clock's dates it never jumps
// when the system's date is set, so rates, limits and timeouts measure with
// it, and tests move it by hand.
class MonotonicClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~MonotonicClock() = default;
  virtual TimePoint now() = 0;
};

class SteadyClock final : public MonotonicClock {
 public:
  TimePoint now() override;
};

}  // namespace bv
