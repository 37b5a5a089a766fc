#include "core/text/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace bv::text {
namespace {

// Every integer width the callers pass, at its extremes: the digits must fit.
TEST(NumberTextTest, IntegersOfEveryWidthAndSignInFull) {
  EXPECT_EQ(decimal(0), "0");
  EXPECT_EQ(decimal(-42), "-42");
  EXPECT_EQ(decimal(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(decimal(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(decimal(std::numeric_limits<std::size_t>::max()), "18446744073709551615");
  EXPECT_EQ(decimal(std::uint8_t{255}), "255");
}

}  // namespace
}  // namespace bv::text
