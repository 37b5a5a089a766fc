#pragma once

#include <stop_token>

namespace bv {

// Every wait goes through a sleeper, so that loops can be tested without time
// passing. A negative or not-a-number duration waits nothing.
class Sleeper {
 public:
  virtual ~Sleeper() = default;
  // Throws bv::Cancelled when stop is requested before or during the wait.
  virtual void sleep(double seconds, std::stop_token stop) = 0;
};

// Waits on a condition variable woken by the stop token: no polling.
class RealSleeper final : public Sleeper {
 public:
  void sleep(double seconds, std::stop_token stop) override;
};

}  // namespace bv
