// Captures arrive on many connection threads at once while the main thread
// stages, clears and confirms.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "bridge/center/center_fixture.h"

namespace bv::test {
namespace {

TEST_F(CaptureCenterTest, CapturesFromManyConnectionsAreAllStagedOnTheMainThread) {
  constexpr int kThreads = 6;
  constexpr int kEach = 15;
  const BridgeCaptureHandler handler = transport->handler;
  std::vector<std::jthread> connections;
  for (int t = 0; t < kThreads; ++t) {
    connections.emplace_back([&handler] {
      for (int i = 0; i < kEach; ++i) EXPECT_EQ(handler(validCapture()), BridgeDecision::queuedForConfirmation());
    });
  }
  // The main thread keeps working meanwhile.
  for (int i = 0; i < 50; ++i) {
    queue.drain();
    if (i == 10) center->clearAll();
    std::this_thread::yield();
  }
  connections.clear();
  ASSERT_TRUE(eventually(queue, [&] { return nextId == kThreads * kEach; }));
  center->clearAll();
  EXPECT_TRUE(center->staged().get().empty());
  confirm(stageOne());
  waitFor([&] { return !center->submitting().get() && center->status().get().has_value(); });
  EXPECT_EQ(runner->submitted().size(), 1u);
}

}  // namespace
}  // namespace bv::test
