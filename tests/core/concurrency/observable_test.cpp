/*
 * Tests an observable value whose subscribers get the current value and every later set only when
 * the manual main queue is drained, never inside set() itself. Each test subscribes collectors,
 * sets values (sometimes from other threads or from inside callbacks), drains, and compares what
 * arrived. Ending a subscription, the observable or a derived object drops whatever it still had
 * queued. The derived observables (removeDuplicates, readOnChange, combineLatest) answer get() at
 * once, while their deliveries wait for the queue like any other. coalesce is also checked: it
 * folds a turn's changes into a single queued notice.
 */
#include "core/concurrency/observable.h"

#include <gtest/gtest.h>

#include <barrier>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "core/concurrency/observable_operators.h"
#include "support/manual_main_queue.h"

namespace bv {
namespace {

// Collects every delivered value in order. The sink captures this, so a Received must stay at its
// address for as long as its subscription can deliver.
template <class T>
struct Received {
  std::vector<T> values;
  std::function<void(const T&)> sink() {
    return [this](const T& value) { values.push_back(value); };
  }
};

class ObservableTest : public ::testing::Test {
 protected:
  ManualMainQueue queue;
};

// Traces 0 (current at subscribe), then 1, 2, 2: the observable itself does not skip a repeated 2.
// get() sees the last set at once, though nothing has been delivered yet.
TEST_F(ObservableTest, DeliversTheCurrentValueThenEveryChangeInOrderOnTheQueue) {
  Observable<int> count(queue, 0);
  Received<int> first;
  auto subscription = count.subscribe(first.sink());
  EXPECT_TRUE(first.values.empty());  // nothing outside the queue

  count.set(1);
  count.set(2);
  count.set(2);
  EXPECT_EQ(count.get(), 2);
  queue.drain();
  EXPECT_EQ(first.values, (std::vector<int>{0, 1, 2, 2}));

  // A later subscriber starts from the value current when it subscribed.
  Received<int> second;
  // Subscribes after the first drain, when 2 is current, so this subscriber starts at 2 and then
  // sees only 3.
  auto later = count.subscribe(second.sink());
  count.set(3);
  queue.drain();
  EXPECT_EQ(first.values, (std::vector<int>{0, 1, 2, 2, 3}));
  EXPECT_EQ(second.values, (std::vector<int>{2, 3}));
}

TEST_F(ObservableTest, NothingArrivesOnceTheSubscriptionIsGone) {
  Observable<int> count(queue, 0);
  Received<int> dropped;
  Received<int> kept;
  auto keep = count.subscribe(kept.sink());
  {
    // The set of 1 happens while this subscription lives, but its delivery is still queued when
    // the scope ends. The drain then brings nothing, so ending a subscription also drops what was
    // already queued for it.
    auto subscription = count.subscribe(dropped.sink());
    count.set(1);
  }
  count.set(2);
  queue.drain();
  EXPECT_TRUE(dropped.values.empty());
  EXPECT_EQ(kept.values, (std::vector<int>{0, 1, 2}));
}

TEST_F(ObservableTest, CancellingInsideACallbackStopsTheRestOfTheValues) {
  Observable<int> count(queue, 0);
  std::vector<int> seen;
  // Declared before the callback so the lambda can capture it by reference and cancel itself from
  // inside a delivery.
  Subscription subscription;
  subscription = count.subscribe([&](const int& value) {
    seen.push_back(value);
    // Cancelling at 1 drops the 2 already queued behind it.
    if (value == 1) subscription.cancel();
  });
  count.set(1);
  count.set(2);
  queue.drain();
  EXPECT_EQ(seen, (std::vector<int>{0, 1}));
}

TEST_F(ObservableTest, NothingArrivesOnceTheObservableIsGone) {
  Received<std::string> received;
  Subscription subscription;
  {
    // Destroyed before the drain while "idle" and "working" are still queued for the subscriber;
    // neither one arrives.
    Observable<std::string> status(queue, "idle");
    subscription = status.subscribe(received.sink());
    status.set("working");
  }
  queue.drain();
  EXPECT_TRUE(received.values.empty());
  subscription.cancel();  // after the observable: does nothing
}

TEST_F(ObservableTest, ACallbackMaySetTheValueItWasGiven) {
  Observable<int> count(queue, 0);
  std::vector<int> seen;
  auto subscription = count.subscribe([&](const int& value) {
    seen.push_back(value);
    // Each set made during a delivery queues one more delivery in the same drain: 0 sets 1, 1 sets
    // 2, 2 sets 3, and 3 stops the chain.
    if (value < 3) count.set(value + 1);
  });
  queue.drain();
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(ObservableTest, ValuesSetFromManyThreadsArriveInTheOrderTheyWereSet) {
  using Tagged = std::pair<int, int>;  // (thread, sequence)
  // Starts at {-1, -1} so the initial delivery can be told apart from any setter's pair; the check
  // below skips index 0 for this reason.
  Observable<Tagged> latest(queue, {-1, -1});
  Received<Tagged> received;
  auto subscription = latest.subscribe(received.sink());
  constexpr int kThreads = 4;
  constexpr int kEach = 300;
  std::vector<std::thread> setters;
  for (int t = 0; t < kThreads; ++t) {
    setters.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) latest.set({t, i});
    });
  }
  while (received.values.size() < 1 + kThreads * kEach) queue.drain();
  for (auto& setter : setters) setter.join();
  queue.drain();

  ASSERT_EQ(received.values.size(), 1u + kThreads * kEach);
  // next[t] is the sequence number expected next from thread t. Each thread's values must arrive
  // as 0, 1, 2, … with none lost or reordered, whatever the interleaving between threads.
  std::vector<int> next(kThreads, 0);
  for (std::size_t k = 1; k < received.values.size(); ++k) {
    auto [t, i] = received.values[k];
    ASSERT_EQ(i, next[t]++) << "thread " << t;
  }
  // The last delivery matches get(), so the order of delivery follows the order in which sets took
  // effect.
  EXPECT_EQ(received.values.back(), latest.get());
}

TEST_F(ObservableTest, RemoveDuplicatesLeavesOutRepeats) {
  Observable<int> source(queue, 1);
  auto distinct = removeDuplicates(source);
  Received<int> received;
  auto subscription = distinct.subscribe(received.sink());
  // With initial 1, the sets 1, 1, 2, 2, 1 give 1, 2, 1: only a value equal to the one before it
  // is dropped, while a later return to 1 still passes.
  for (int value : {1, 1, 2, 2, 1}) source.set(value);
  queue.drain();
  EXPECT_EQ(received.values, (std::vector<int>{1, 2, 1}));
}

// What it reads besides its sources (here `suffix`) is read again only at
// their next change; an equal reading is not published.
TEST_F(ObservableTest, ReadOnChangeReadsAgainAtEachChangeAndPublishesWhatDiffers) {
  Observable<std::optional<std::string>> own(queue, std::nullopt);
  Observable<std::string> fallback(queue, "a");
  std::string suffix;
  // The reader gets own if set, else fallback, plus suffix. It is rerun whenever own or fallback
  // is set, and suffix changing alone triggers nothing.
  auto read = readOnChange<std::string>([&] { return own.get().value_or(fallback.get()) + suffix; }, own, fallback);
  Received<std::string> received;
  auto subscription = read.subscribe(received.sink());

  fallback.set("b");
  // get() already holds the recomputed "b", though the queue has not run.
  EXPECT_EQ(read.get(), "b");  // before the queue runs
  own.set("c");
  // own is "c", so the reading stays "c", equals the last published value, and is not published.
  fallback.set("d");
  suffix = "!";
  // Setting an equal "c" still counts as a change of a source, which forces a reread that picks up
  // the "!" suffix and publishes "c!".
  own.set("c");
  queue.drain();
  EXPECT_EQ(received.values, (std::vector<std::string>{"a", "b", "c", "c!"}));
}

TEST_F(ObservableTest, CombineLatestFollowsEverySource) {
  Observable<int> count(queue, 1);
  Observable<std::string> name(queue, "a");
  auto both = combineLatest(count, name);
  Received<std::tuple<int, std::string>> received;
  auto subscription = both.subscribe(received.sink());

  // get() reflects the new count at once. The queued deliveries come out as (1,a), (2,a), (2,b),
  // and then (2,b) again, because setting count to an equal 2 is still passed on.
  count.set(2);
  EXPECT_EQ(both.get(), std::make_tuple(2, std::string("a")));  // before the queue runs
  name.set("b");
  count.set(2);
  queue.drain();
  using T = std::tuple<int, std::string>;
  EXPECT_EQ(received.values, (std::vector<T>{{1, "a"}, {2, "a"}, {2, "b"}, {2, "b"}}));

  Observable<bool> flag(queue, false);
  // A second, three-source combination built over the same sources. get() again answers at once.
  auto three = combineLatest(count, name, flag);
  flag.set(true);
  EXPECT_EQ(three.get(), std::make_tuple(2, std::string("b"), true));
}

TEST_F(ObservableTest, CombineLatestEndsWithTheLatestValuesWhenSourcesChangeTogether) {
  Observable<int> a(queue, 0);
  Observable<int> b(queue, 0);
  auto both = combineLatest(a, b);
  auto distinct = removeDuplicates(both);
  // Each round both sources change at the same moment; once both are set
  // the combination must hold both new values.
  constexpr int kRounds = 2000;
  // Three parties: the two setters and this thread. In each round, the first arrive_and_wait lets
  // both setters set together, and the second arrive_and_wait holds this thread until both sets
  // have returned.
  std::barrier round(3);
  auto setter = [&](Observable<int>& source, int sign) {
    return std::thread([&, sign] {
      for (int i = 1; i <= kRounds; ++i) {
        round.arrive_and_wait();
        source.set(sign * i);
        round.arrive_and_wait();
      }
    });
  };
  std::thread setA = setter(a, 1);
  std::thread setB = setter(b, -1);
  int stale = 0;
  for (int i = 1; i <= kRounds; ++i) {
    round.arrive_and_wait();
    round.arrive_and_wait();
    // Counts a round as stale when either the combination or its deduplicated follower lacks both
    // values of round i, (i, -i), after both sets are done.
    if (both.get() != std::make_tuple(i, -i) || distinct.get() != std::make_tuple(i, -i)) ++stale;
  }
  setA.join();
  setB.join();
  EXPECT_EQ(stale, 0);
  queue.drain();
}

TEST_F(ObservableTest, SourcesOutliveACombinationThatIsGone) {
  Observable<int> a(queue, 0);
  Observable<int> b(queue, 0);
  Received<std::tuple<int, int>> received;
  {
    // The combination and its subscription end with this scope. The (1,0) queued by a.set(1) is
    // dropped, and later sets of a and b, which both still work, queue nothing for it.
    auto both = combineLatest(a, b);
    auto subscription = both.subscribe(received.sink());
    a.set(1);
  }
  a.set(2);
  b.set(3);
  queue.drain();
  EXPECT_TRUE(received.values.empty());
}

// Changes of several sources in one turn, and the follower's own, make one
// notice, which reads them all; a turn without changes makes none.
TEST_F(ObservableTest, CoalesceGivesOneNoticePerTurnOfChanges) {
  Observable<int> count(queue, 0);
  Observable<std::string> name(queue, "a");
  std::vector<std::string> notices;
  // The notice reads both sources itself, so each notice sees whatever values they hold when the
  // queue runs it.
  auto coalesced = coalesce([&] { notices.push_back(std::to_string(count.get()) + name.get()); }, count, name);
  // Creating the coalescer queues one notice for the starting values.
  queue.drain();
  EXPECT_EQ(notices, (std::vector<std::string>{"0a"})) << "once for the values at the start";

  count.set(1);
  name.set("b");
  count.set(2);
  // Three sets in one turn give a single notice, which reads the final 2 and "b".
  queue.drain();
  coalesced.notify();
  coalesced.notify();
  // Two notify() calls in one turn give one notice, and the second drain finds nothing to do.
  // count.set(3) and notify() then merge into a single notice "3b".
  queue.drain();
  queue.drain();
  count.set(3);
  coalesced.notify();
  queue.drain();
  EXPECT_EQ(notices, (std::vector<std::string>{"0a", "2b", "2b", "3b"}));
}

// A change made while the notice runs gets a notice of its own.
TEST_F(ObservableTest, CoalesceTellsOfAChangeMadeDuringItsNotice) {
  Observable<int> count(queue, 0);
  std::vector<int> seen;
  auto coalesced = coalesce(
      [&] {
        seen.push_back(count.get());
        // Each notice sets count while it runs, which queues a fresh notice: 0 sets 1, 1 sets 2,
        // and at 2 the chain stops.
        if (count.get() < 2) count.set(count.get() + 1);
      },
      count);
  queue.drain();
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
}

// Gone, it leaves its sources with no subscriber and a notice still queued
// does nothing, also when it goes inside its own notice.
TEST_F(ObservableTest, CoalesceEndsWithItsObject) {
  Observable<int> count(queue, 0);
  Observable<bool> flag(queue, false);
  int notices = 0;
  {
    auto coalesced = coalesce([&] { ++notices; }, count, flag);
    queue.drain();
    count.set(1);
    // The notice queued by count.set(1) and notify() is still pending when the coalescer is
    // destroyed, so only the starting notice counts.
    coalesced.notify();
  }
  queue.drain();
  EXPECT_EQ(notices, 1);
  count.set(2);
  flag.set(true);
  // A set on a source that has a subscriber would queue something, so an empty queue shows both
  // sources lost theirs.
  EXPECT_EQ(queue.pending(), 0u) << "the sources still have a subscriber";

  CoalescedNotice replaced = coalesce([&] { ++notices; }, count);
  // Assigning over replaced ends the old coalescer: its starting notice and its hold on count both
  // go, and only the new one's +10 runs, giving 1 + 10 = 11.
  replaced = coalesce([&] { notices += 10; }, flag);
  std::optional<CoalescedNotice> ending;
  // This notice destroys its own coalescer while running, which the test expects to finish without
  // harm, leaving ending empty.
  ending = coalesce([&] { ending.reset(); }, flag);
  queue.drain();
  EXPECT_EQ(notices, 11);
  EXPECT_FALSE(ending);
  // count is followed by nothing now, so the count stays 11.
  count.set(3);
  queue.drain();
  EXPECT_EQ(notices, 11);
}

}  // namespace
}  // namespace bv
