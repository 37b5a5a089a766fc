/*
 * Checks that throwIfCancelled does nothing on a live token and throws Cancelled once its source
 * requests a stop.
 */
#include "core/concurrency/cancelled.h"

#include <gtest/gtest.h>

TEST(Cancelled, ThrowsOnlyOnceStopIsRequested) {
  std::stop_source source;
  EXPECT_NO_THROW(bv::throwIfCancelled(source.get_token()));
  source.request_stop();
  EXPECT_THROW(bv::throwIfCancelled(source.get_token()), bv::Cancelled);
}
