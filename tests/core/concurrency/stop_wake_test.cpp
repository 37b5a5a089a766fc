#include "core/concurrency/stop_wake.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <thread>

using namespace bv;

namespace {

bool readable(const StopWake& wake, int timeoutMs = 0) {
  pollfd entry{wake.fd(), POLLIN, 0};
  return ::poll(&entry, 1, timeoutMs) == 1 && (entry.revents & POLLIN);
}

}  // namespace

// The descriptor stays quiet until the stop, a stop requested before it was
// made counts at once, and a waiter on another thread wakes for the stop.
TEST(StopWakeTest, BecomesReadableOnTheStopWhenEverItCame) {
  std::stop_source early;
  early.request_stop();
  EXPECT_TRUE(readable(StopWake(early.get_token())));
  EXPECT_FALSE(readable(StopWake()));

  std::stop_source later;
  const StopWake wake(later.get_token());
  EXPECT_FALSE(readable(wake));
  bool woke = false;
  std::jthread waiter([&] { woke = readable(wake, 60'000); });
  later.request_stop();
  waiter.join();
  EXPECT_TRUE(woke);

  const StopWake byHand;
  byHand.wake();
  EXPECT_TRUE(readable(byHand));
}
