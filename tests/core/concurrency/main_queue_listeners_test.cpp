/*
 * Checks MainQueueListeners. post from any thread only queues a value, and deliveries run when the
 * main queue drains, in posting order, to subscriptions that are still active then. A Subscription
 * may outlive its listeners, and cancelling it then releases the callback and whatever it
 * captured.
 */
#include "core/concurrency/main_queue_listeners.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "support/manual_main_queue.h"

TEST(MainQueueListeners, DeliverOnTheMainQueueInOrderAndStopWhenDropped) {
  bv::ManualMainQueue queue;
  bv::MainQueueListeners<int> listeners(queue);
  std::vector<int> first, second;
  auto a = listeners.add([&](int v) { first.push_back(v); });
  auto b = listeners.add([&](int v) { second.push_back(v); });

  std::thread source([&] {
    listeners.post(1);
    listeners.post(2);
  });
  source.join();
  // Nothing has drained the queue yet, so the posts from the other thread have only been queued.
  EXPECT_TRUE(first.empty()) << "nothing runs before the main queue does";

  // b's two deliveries are already queued, and cancelling skips them when they run.
  b.cancel();  // dropped before its deliveries run
  queue.drain();
  EXPECT_EQ(first, (std::vector<int>{1, 2}));
  EXPECT_TRUE(second.empty());
}

TEST(MainQueueListeners, ASubscriptionMayOutliveTheListeners) {
  bv::ManualMainQueue queue;
  bv::Subscription kept;
  auto token = std::make_shared<int>(0);
  const std::weak_ptr<int> held = token;
  {
    bv::MainQueueListeners<> listeners(queue);
    kept = listeners.add([token = std::move(token)] { ++*token; });
  }
  kept.cancel();
  EXPECT_FALSE(kept.active());
  // The token lived only in the lambda's capture. Once both the listeners and the cancelled
  // subscription are gone, it is freed.
  EXPECT_TRUE(held.expired()) << "nothing keeps the listener once both are gone";
}
