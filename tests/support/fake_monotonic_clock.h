#pragma once

#include <mutex>

#include "core/concurrency/monotonic_clock.h"

namespace bv {

// A monotonic clock that only moves when told to. Safe to use from any thread.
class FakeMonotonicClock final : public MonotonicClock {
 public:
  // Starts at an arbitrary point, as a steady clock does.
  FakeMonotonicClock() = default;

  TimePoint now() override;
  // Negative or not-a-number amounts leave the clock where it is: it never
  // goes back.
  void advance(double seconds);

 private:
  std::mutex mutex_;
  TimePoint now_{std::chrono::hours(1)};
};

}  // namespace bv
