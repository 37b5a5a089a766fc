/*
 * Holds a fake steady time under a mutex; advance() only moves it forward, rounding seconds to the
 * nearest tick.
 */
#include "support/fake_monotonic_clock.h"

namespace bv {

MonotonicClock::TimePoint FakeMonotonicClock::now() {
  std::lock_guard lock(mutex_);
  return now_;
}

void FakeMonotonicClock::advance(double seconds) {
  if (!(seconds > 0)) return;
  const auto step = std::chrono::round<TimePoint::duration>(std::chrono::duration<double>(seconds));
  std::lock_guard lock(mutex_);
  now_ += step;
}

}  // namespace bv
