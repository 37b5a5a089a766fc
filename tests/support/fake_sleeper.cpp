/*
 * Each sleep records its duration under the mutex and wakes waiters on the shared condition
 * variable; while holding, it blocks until a release, releaseAll or a stop, then advances the fake
 * clock.
 */
#include "support/fake_sleeper.h"

#include <chrono>

#include "core/concurrency/cancelled.h"
#include "support/fake_clock.h"

namespace bv {

namespace {
std::chrono::steady_clock::time_point deadlineIn(double seconds) {
  return std::chrono::steady_clock::now() +
         std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}
}  // namespace

void FakeSleeper::sleep(double seconds, std::stop_token stop) {
  {
    std::unique_lock lock(mutex_);
    durations_.push_back(seconds);
    changed_.notify_all();
    // The check comes after the duration is recorded, so durations() includes stopped sleeps.
    throwIfCancelled(stop);
    if (holding_) {
      // Touches only the counter: it may run in this thread, under the lock.
      const std::stop_callback counted(stop, [this] { ++stopsAsked_; });
      ++held_;
      changed_.notify_all();
      // False only when a stop arrives before the predicate holds; a release from releaseOne with
      // nobody waiting is kept for the next sleep.
      const bool released = changed_.wait(lock, stop, [this] { return !holding_ || releases_ > 0; });
      --held_;
      if (!released) throw Cancelled{};
      // After releaseAll, holding_ is false and no release is used up.
      if (holding_) --releases_;
    }
  }
  // Runs after the lock is released, so the clock's mutex is never taken under this one.
  if (clock_ != nullptr) clock_->advance(seconds);
}

std::vector<double> FakeSleeper::durations() const {
  std::lock_guard lock(mutex_);
  return durations_;
}

std::size_t FakeSleeper::count() const {
  std::lock_guard lock(mutex_);
  return durations_.size();
}

void FakeSleeper::hold() {
  std::lock_guard lock(mutex_);
  holding_ = true;
  releases_ = 0;
}

void FakeSleeper::releaseOne() {
  std::lock_guard lock(mutex_);
  ++releases_;
  changed_.notify_all();
}

void FakeSleeper::releaseAll() {
  std::lock_guard lock(mutex_);
  holding_ = false;
  releases_ = 0;
  changed_.notify_all();
}

std::size_t FakeSleeper::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

bool FakeSleeper::waitForSleeps(std::size_t n, double timeoutSeconds) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_until(lock, deadlineIn(timeoutSeconds), [&] { return durations_.size() >= n; });
}

bool FakeSleeper::waitForHeld(std::size_t n, double timeoutSeconds) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_until(lock, deadlineIn(timeoutSeconds), [&] { return held_ >= n; });
}

}  // namespace bv
