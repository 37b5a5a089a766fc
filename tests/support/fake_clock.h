#pragma once

#include <mutex>

#include "core/concurrency/clock.h"

namespace bv {

// A clock that only moves when told to. Safe to use from any thread.
class FakeClock final : public Clock {
 public:
  // 2024-01-01T00:00:00Z unless given.
  FakeClock();
  explicit FakeClock(Date start);

  Date now() override;
  void set(Date date);
  // Negative or not-a-number amounts leave the clock where it is.
  void advance(double seconds);

 private:
  std::mutex mutex_;
  Date now_;
};

}  // namespace bv
