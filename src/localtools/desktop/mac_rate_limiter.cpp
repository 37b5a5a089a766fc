/*
 * Enforces a sliding-window count: each accepted call is stamped, stamps as old as the window are
 * dropped first, and a full window refuses with a wait.
 */
#include "localtools/desktop/mac_rate_limiter.h"

#include <algorithm>
#include <cmath>

#include "localtools/desktop/mac_capability_error.h"

namespace bv {

int MacRateLimiter::reserve() {
  std::lock_guard lock(lock_);
  const auto now = clock_.now();
  while (!stamps_.empty() && now - stamps_.front() >= window_) stamps_.pop_front();
  if (static_cast<int>(stamps_.size()) < limit_) {
    stamps_.push_back(now);
    return limit_ - static_cast<int>(stamps_.size());
  }
  const std::chrono::duration<double> age = now - stamps_.front();
  // With a 600 s window and the oldest stamp 599.2 s old, ceil(0.8) gives a wait of 1 second.
  const double wait = std::ceil((window_ - age).count());
  throw MacCapabilityError::rateLimited(std::max<std::int64_t>(1, static_cast<std::int64_t>(wait)));
}

}  // namespace bv
