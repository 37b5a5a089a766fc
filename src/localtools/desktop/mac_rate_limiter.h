#pragma once

#include <deque>
#include <mutex>

#include "core/concurrency/monotonic_clock.h"

namespace bv {

// A sliding-window limit (the notify tool's 5 in any 600 s), measured on the
// monotonic clock so that a clock set back cannot hold the window shut. The
// window lives in memory only. Safe from any thread.
class MacRateLimiter {
 public:
  MacRateLimiter(int limit, double windowSeconds, MonotonicClock& clock)
      : limit_(limit), window_(windowSeconds), clock_(clock) {}

  // Takes a place and returns how many are left in the window, or throws
  // MacCapabilityError::rateLimited with the whole seconds (at least 1) until
  // the oldest place frees up. A refusal takes no place.
  int reserve();

 private:
  const int limit_;
  const std::chrono::duration<double> window_;
  MonotonicClock& clock_;
  std::mutex lock_;
  std::deque<MonotonicClock::TimePoint> stamps_;
};

}  // namespace bv
