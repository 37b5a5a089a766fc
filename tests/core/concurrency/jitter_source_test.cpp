/*
 * Checks that RandomJitterSource::uniform stays inside [lo, hi) and returns lo when the range is
 * empty. FixedJitterSource always returns the same fraction of the way from lo to hi.
 */
#include "core/concurrency/jitter_source.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/fixed_jitter_source.h"

namespace bv {
namespace {

TEST(RandomJitterSource, StaysInTheHalfOpenRange) {
  RandomJitterSource source;
  bool sawLowHalf = false;
  bool sawHighHalf = false;
  for (int i = 0; i < 10000; ++i) {
    const double value = source.uniform(0.8, 1.2);
    ASSERT_GE(value, 0.8);
    ASSERT_LT(value, 1.2);
    (value < 1.0 ? sawLowHalf : sawHighHalf) = true;
  }
  // Over 10000 draws, values land on both sides of 1.0, so the source is not stuck at one end.
  EXPECT_TRUE(sawLowHalf && sawHighHalf);
  // The range just below hi, where rounding could reach hi itself.
  const double hi = 1.0;
  const double lo = std::nextafter(hi, 0.0);
  for (int i = 0; i < 1000; ++i) ASSERT_LT(source.uniform(lo, hi), hi);
  EXPECT_EQ(source.uniform(3.0, 3.0), 3.0);
}

TEST(FixedJitterSource, GivesTheSamePointOfTheRange) {
  FixedJitterSource source(0.25);
  // 0 + 0.25 × (4 − 0) = 1.
  EXPECT_DOUBLE_EQ(source.uniform(0.0, 4.0), 1.0);
  source.setFraction(0.0);
  // A fraction of 0 gives lo itself.
  EXPECT_DOUBLE_EQ(source.uniform(0.8, 1.2), 0.8);
}

}  // namespace
}  // namespace bv
