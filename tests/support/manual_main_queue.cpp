/*
 * Runs main-queue work in virtual time for tests. Entries sit in one map, ordered by due time and
 * then by posting order, inside a shared State guarded by one mutex. post, postAfter and every add
 * entries from any thread, and Handle cancels them through weak pointers. runUntil takes the
 * earliest due entry one at a time, re-arms repeating work and runs it outside the lock, so work
 * may post or cancel freely.
 */
#include "support/manual_main_queue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "core/concurrency/main_thread.h"

namespace bv {

namespace {

using Nanos = std::chrono::nanoseconds;
// (due time, posting order): the map's order is the running order.
using Key = std::pair<Nanos, std::uint64_t>;

// The test is false for zero, negatives and NaN, which all become no delay; 0.25 gives 250000000
// ns, and 1e12 is clamped to 1e9 s.
Nanos toNanos(double seconds) {
  if (!(seconds > 0)) return Nanos{0};
  // About 31 years; keeps the sum of times far from overflow.
  constexpr double kLongest = 1e9;
  return std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(std::min(seconds, kLongest)));
}

struct Work {
  std::function<void()> fn;
  Nanos interval{0};  // zero for work that runs once
  // Atomic because cancel may set it from any thread while runUntil reads it outside the lock.
  std::atomic<bool> cancelled{false};
  // Guarded by the queue's mutex.
  Key key;
  bool queued = false;
};

}  // namespace

// Held by shared_ptr so that handles keep only weak pointers, which fail once the queue is gone.
struct ManualMainQueue::State {
  mutable std::mutex mutex;
  Nanos now{0};
  std::uint64_t nextOrder = 0;
  std::map<Key, std::shared_ptr<Work>> queue;

  // Caller holds the mutex.
  void enqueue(const std::shared_ptr<Work>& work, Nanos due) {
    // The counter breaks ties: two posts at time 0 get keys (0,0) and (0,1) and run in that order.
    work->key = Key{due, nextOrder++};
    work->queued = true;
    queue.emplace(work->key, work);
  }

  // The function is moved in before the lock is taken.
  std::shared_ptr<Work> add(std::function<void()> fn, Nanos delay, Nanos interval) {
    auto work = std::make_shared<Work>();
    work->fn = std::move(fn);
    work->interval = interval;
    std::lock_guard lock(mutex);
    enqueue(work, now + delay);
    return work;
  }
};

namespace {

// Weak pointers keep a handle from holding the queue or its work alive. Cancelling after the queue
// is gone only sets the flag.
class Handle final : public MainQueueHandle {
 public:
  Handle(std::weak_ptr<ManualMainQueue::State> state, std::weak_ptr<Work> work)
      : state_(std::move(state)), work_(std::move(work)) {}

  void cancel() override {
    auto work = work_.lock();
    if (!work) return;
    // The flag is set before the lock, so an entry that runUntil has already taken but not yet run
    // is skipped.
    work->cancelled = true;
    auto state = state_.lock();
    if (!state) return;
    std::lock_guard lock(state->mutex);
    if (work->queued) {
      state->queue.erase(work->key);
      work->queued = false;
    }
    // `work` (and the function it holds) is released after the lock.
  }

 private:
  std::weak_ptr<ManualMainQueue::State> state_;
  std::weak_ptr<Work> work_;
};

}  // namespace

ManualMainQueue::ManualMainQueue() : state_(std::make_shared<State>()) { claimMainThread(); }

ManualMainQueue::~ManualMainQueue() {
  // Release queued functions outside the lock: their captures may post.
  std::map<Key, std::shared_ptr<Work>> left;
  {
    std::lock_guard lock(state_->mutex);
    left.swap(state_->queue);
  }
}

void ManualMainQueue::post(std::function<void()> fn) { state_->add(std::move(fn), Nanos{0}, Nanos{0}); }

std::shared_ptr<MainQueueHandle> ManualMainQueue::postAfter(double seconds, std::function<void()> fn) {
  auto work = state_->add(std::move(fn), toNanos(seconds), Nanos{0});
  return std::make_shared<Handle>(state_, work);
}

std::shared_ptr<MainQueueHandle> ManualMainQueue::every(double seconds, std::function<void()> fn) {
  if (!(seconds > 0)) throw std::invalid_argument("every: the interval must be a positive number of seconds");
  // A tiny interval such as 1e-12 s truncates to 0 ns and is raised to 1 ns. Each re-arm then
  // lands after now, and drain can end.
  const Nanos interval = std::max(toNanos(seconds), Nanos{1});
  auto work = state_->add(std::move(fn), interval, interval);
  return std::make_shared<Handle>(state_, work);
}

std::size_t ManualMainQueue::drain() { return runUntil(false, 0); }

std::size_t ManualMainQueue::advance(double seconds) { return runUntil(true, seconds); }

std::size_t ManualMainQueue::runUntil(bool advancing, double seconds) {
  claimMainThread();
  Nanos target;
  {
    std::lock_guard lock(state_->mutex);
    // The target is fixed once. drain uses the current time itself, so newly posted work due now
    // still runs, but a re-armed repeating entry does not.
    target = state_->now + (advancing ? toNanos(seconds) : Nanos{0});
  }
  std::size_t ran = 0;
  for (;;) {
    std::shared_ptr<Work> work;
    {
      std::lock_guard lock(state_->mutex);
      auto first = state_->queue.begin();
      // Time moves to the target even when nothing ran: advance(2) at 0 with work due at 5 leaves
      // now at 2 and the work queued.
      if (first == state_->queue.end() || first->first.first > target) {
        state_->now = std::max(state_->now, target);
        return ran;
      }
      state_->now = std::max(state_->now, first->first.first);
      work = std::move(first->second);
      state_->queue.erase(first);
      work->queued = false;
      // Re-armed before it runs, so that cancelling from inside stops it.
      if (work->interval > Nanos{0}) state_->enqueue(work, state_->now + work->interval);
    }
    // Skips work cancelled after it left the map but before it ran.
    if (work->cancelled) continue;
    ++ran;
    // An exception from fn leaves this entry removed (or re-armed) and the rest queued.
    work->fn();
  }
}

std::size_t ManualMainQueue::pending() const {
  std::lock_guard lock(state_->mutex);
  return state_->queue.size();
}

double ManualMainQueue::now() const {
  std::lock_guard lock(state_->mutex);
  return std::chrono::duration<double>(state_->now).count();
}

}  // namespace bv
