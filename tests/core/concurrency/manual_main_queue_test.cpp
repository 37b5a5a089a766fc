/*
 * Tests ManualMainQueue, a queue run by hand on a virtual clock that starts at 0. drain runs work
 * due now, including work posted during the drain. advance moves the clock and runs timed work by
 * due time, with ties in posting order. every repeats until its handle cancels. Further tests
 * cover cancellation, a throwing item, handles that outlive the queue, and posting from several
 * threads.
 */
#include "support/manual_main_queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace bv {
namespace {

// Work that notes its name and the virtual time it ran at.
struct Recorder {
  ManualMainQueue& queue;
  std::vector<std::string> ran;
  // The time is printed with std::to_string's six decimals, so 1.5 reads "1.500000".
  std::function<void()> note(std::string name) {
    return [this, name] { ran.push_back(name + "@" + std::to_string(queue.now())); };
  }
};

TEST(ManualMainQueue, RunsWorkInTimeThenPostingOrder) {
  ManualMainQueue queue;
  Recorder r{queue, {}};
  queue.postAfter(2, r.note("b"));
  queue.post(r.note("a"));
  queue.postAfter(1, [&] {
    r.note("c")();
    // Due at 1.5 like e, but posted after it.
    queue.postAfter(0.5, r.note("f"));
  });
  queue.every(1.5, r.note("e"));
  queue.post(r.note("d"));

  // drain returns how many items ran. Only a and d are due at time 0, and the timed b, c and e
  // wait.
  EXPECT_EQ(queue.drain(), 2u);
  EXPECT_EQ(r.ran, (std::vector<std::string>{"a@0.000000", "d@0.000000"}));
  r.ran.clear();

  EXPECT_EQ(queue.advance(2), 4u);
  // c runs at 1 and posts f, due at 1 + 0.5 = 1.5. f ties with e, but e was posted first, so e
  // runs first. b runs at 2.
  EXPECT_EQ(r.ran, (std::vector<std::string>{"c@1.000000", "e@1.500000", "f@1.500000", "b@2.000000"}));
  EXPECT_EQ(queue.now(), 2.0);
  EXPECT_EQ(queue.pending(), 1u);  // e again at 3
}

TEST(ManualMainQueue, DrainRunsWorkPostedWhileDrainingButNothingLater) {
  ManualMainQueue queue;
  std::vector<int> ran;
  queue.post([&] {
    ran.push_back(1);
    queue.post([&] {
      ran.push_back(2);
      queue.post([&] { ran.push_back(3); });
    });
    queue.postAfter(0.001, [&] { ran.push_back(4); });
  });
  // The nested posts ran in the same drain. Item 4 is due at 0.001 and waits, because the clock
  // has not moved.
  EXPECT_EQ(queue.drain(), 3u);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(queue.pending(), 1u);
  EXPECT_EQ(queue.drain(), 0u);
  queue.advance(0.001);
  EXPECT_EQ(ran.back(), 4);
  EXPECT_EQ(queue.pending(), 0u);
}

TEST(ManualMainQueue, CancelledWorkNeverRuns) {
  ManualMainQueue queue;
  std::vector<std::string> ran;
  auto early = queue.postAfter(1, [&] { ran.push_back("early"); });
  early->cancel();
  early->cancel();
  // Cancelling twice is harmless, and cancelled work no longer counts as pending.
  EXPECT_EQ(queue.pending(), 0u);

  // Cancelled by work that runs before it in the same pass.
  std::shared_ptr<MainQueueHandle> victim;
  // This is posted before victim, so it runs first in the same pass even though victim is also due
  // at 0.
  queue.post([&] { victim->cancel(); });
  victim = queue.postAfter(0, [&] { ran.push_back("victim"); });

  // A repeating timer that cancels itself runs once.
  std::shared_ptr<MainQueueHandle> self;
  self = queue.every(1, [&] {
    ran.push_back("self");
    self->cancel();
  });

  queue.advance(5);
  EXPECT_EQ(ran, (std::vector<std::string>{"self"}));
  EXPECT_EQ(queue.pending(), 0u);
}

TEST(ManualMainQueue, EveryRearmsUntilCancelled) {
  ManualMainQueue queue;
  int ticks = 0;
  auto handle = queue.every(1, [&] { ++ticks; });
  queue.advance(3.5);
  // advance(3.5) passes the ticks due at 1, 2 and 3.
  EXPECT_EQ(ticks, 3);
  // Small steps add up exactly: the fourth tick is due at 4.
  for (int i = 0; i < 5; ++i) queue.advance(0.1);
  EXPECT_EQ(ticks, 4);
  handle->cancel();
  queue.advance(10);
  EXPECT_EQ(ticks, 4);
  // A period of 0 is rejected with std::invalid_argument rather than repeating forever.
  EXPECT_THROW(queue.every(0, [] {}), std::invalid_argument);
}

TEST(ManualMainQueue, AFailingPieceOfWorkLeavesTheRestQueued) {
  ManualMainQueue queue;
  bool later = false;
  queue.post([] { throw std::runtime_error("boom"); });
  queue.post([&] { later = true; });
  // The exception leaves drain. The item behind the thrower stays queued and runs on the next
  // drain.
  EXPECT_THROW(queue.drain(), std::runtime_error);
  EXPECT_FALSE(later);
  queue.drain();
  EXPECT_TRUE(later);
}

TEST(ManualMainQueue, HandlesOutliveTheQueue) {
  std::shared_ptr<MainQueueHandle> handle;
  auto work = std::make_shared<int>(0);
  const std::weak_ptr<int> held = work;
  {
    ManualMainQueue queue;
    handle = queue.postAfter(1, [work = std::move(work)] { ++*work; });
  }
  // Destroying the queue released the lambda, and the int it captured with it.
  EXPECT_TRUE(held.expired()) << "the queue let go of work it never ran";
  // Cancelling through a handle after its queue is gone must not fault.
  handle->cancel();
}

TEST(ManualMainQueue, WorkPostedFromManyThreadsRunsInEachThreadsOrder) {
  ManualMainQueue queue;
  constexpr int kThreads = 4;
  constexpr int kEach = 200;
  std::vector<std::vector<int>> seen(kThreads);
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) queue.post([&, t, i] { seen[t].push_back(i); });
    });
  }
  // Drain while they post: the queue is shared with the posting threads.
  std::size_t ran = 0;
  while (ran < kThreads * kEach) ran += queue.drain();
  for (auto& poster : posters) poster.join();
  // Only each thread's own order is checked. The order between threads depends on scheduling.
  for (const auto& values : seen) {
    ASSERT_EQ(values.size(), static_cast<std::size_t>(kEach));
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(values[i], i);
  }
}

}  // namespace
}  // namespace bv
