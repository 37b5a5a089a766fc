/*
 * Tests the primary button: the first press calls the retry callback and turns the button into a
 * disabled "Retrying…" that ignores further presses, until reset restores "Try again".
 */
#include "app/model/screens/failure_view_model.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

TEST(FailureViewModel, TryAgainRetriesOnceAndStaysPressedUntilAFreshFailure) {
  int retries = 0;
  FailureViewModel model([&] { ++retries; });
  EXPECT_EQ(model.primaryTitle(), "Try again");
  EXPECT_TRUE(model.primaryEnabled());

  model.pressPrimary();
  model.pressPrimary();  // Return while it reads "Retrying…" does nothing
  EXPECT_EQ(retries, 1);
  EXPECT_EQ(model.primaryTitle(), "Retrying…");
  EXPECT_FALSE(model.primaryEnabled());

  model.reset();
  EXPECT_EQ(model.primaryTitle(), "Try again");
  model.pressPrimary();
  EXPECT_EQ(retries, 2);
}

}  // namespace
}  // namespace bv
