#include "core/concurrency/jitter_source.h"

#include <cmath>

namespace bv {

namespace {
std::mt19937_64 seededGenerator() {
  std::random_device device;
  std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
  return std::mt19937_64(seed);
}
}  // namespace

RandomJitterSource::RandomJitterSource() : generator_(seededGenerator()) {}

double RandomJitterSource::uniform(double lo, double hi) {
  if (!(hi > lo)) return lo;
  std::uint64_t bits;
  {
    std::lock_guard lock(mutex_);
    bits = generator_();
  }
  // 53 random bits give every double of [0, 1) the same spacing; rounding of
  // the scaled value may still reach hi, which the range excludes.
  const double unit = static_cast<double>(bits >> 11) * 0x1.0p-53;
  const double value = lo + unit * (hi - lo);
  return value < hi ? value : std::nextafter(hi, lo);
}

}  // namespace bv
