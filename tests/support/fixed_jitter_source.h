#pragma once

#include <atomic>

#include "core/concurrency/jitter_source.h"

namespace bv {

// Always the same point of the range: lo + fraction × (hi − lo).
class FixedJitterSource final : public JitterSource {
 public:
  explicit FixedJitterSource(double fraction = 0.5) : fraction_(fraction) {}
  double uniform(double lo, double hi) override { return lo + fraction_.load() * (hi - lo); }
  void setFraction(double fraction) { fraction_.store(fraction); }

 private:
  std::atomic<double> fraction_;
};

}  // namespace bv
