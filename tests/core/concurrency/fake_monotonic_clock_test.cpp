/*
 * Checks that FakeMonotonicClock stands still until advanced. advance(seconds) moves it by that
 * amount at nanosecond grain, and ignores zero, negative and NaN amounts.
 */
#include "support/fake_monotonic_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace bv {
namespace {

using namespace std::chrono_literals;

TEST(FakeMonotonicClock, MovesOnlyForwardAndOnlyWhenTold) {
  struct Case {
    double seconds;
    std::chrono::nanoseconds moved;
  };
  // 1e-9 seconds becomes exactly 1ns. -3 and NaN leave the clock where it was.
  for (const Case c : {Case{1.5, 1500ms}, Case{0.000000001, 1ns}, Case{0, 0ns}, Case{-3, 0ns}, Case{NAN, 0ns}}) {
    SCOPED_TRACE(c.seconds);
    FakeMonotonicClock clock;
    const MonotonicClock::TimePoint start = clock.now();
    EXPECT_EQ(clock.now(), start);
    clock.advance(c.seconds);
    EXPECT_EQ(clock.now() - start, c.moved);
  }
}

}  // namespace
}  // namespace bv
