#pragma once

#include <cstdint>
#include <mutex>
#include <random>

namespace bv {

// Where jitter comes from, so that jittered delays can be tested.
class JitterSource {
 public:
  virtual ~JitterSource() = default;
  // A value in [lo, hi); lo when the range is empty.
  virtual double uniform(double lo, double hi) = 0;
};

// Uniform values from a generator seeded by the system. Safe from any thread.
class RandomJitterSource final : public JitterSource {
 public:
  RandomJitterSource();
  double uniform(double lo, double hi) override;

 private:
  std::mutex mutex_;
  std::mt19937_64 generator_;
};

}  // namespace bv
