#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stop_token>
#include <vector>

#include "core/concurrency/sleeper.h"

namespace bv {

class FakeClock;

// A sleeper for tests. It records every requested duration and returns at
// once, moving the fake clock (when given) by the duration. Once held, each
// sleep waits until the test releases it, so a test can see a loop sitting in
// its wait. A stop always ends a sleep with bv::Cancelled, held or not.
// Safe to use from any thread.
class FakeSleeper final : public Sleeper {
 public:
  explicit FakeSleeper(FakeClock* clock = nullptr) : clock_(clock) {}

  void sleep(double seconds, std::stop_token stop) override;

  // Every duration asked for, in order, including sleeps that were stopped.
  std::vector<double> durations() const;
  std::size_t count() const;

  // From now on sleeps wait for a release.
  void hold();
  // Lets one held sleep (the current one, or the next to come) return.
  void releaseOne();
  // Ends holding: held sleeps return, later ones return at once.
  void releaseAll();
  // How many sleeps are waiting for a release right now.
  std::size_t held() const;
  // How many held sleeps were asked to stop, counted in the thread that
  // asked, before its request returns: a test can tell at once that a call
  // ended no wait.
  std::size_t stopsAsked() const { return stopsAsked_.load(); }

  // Waits until at least n sleeps have been requested. The timeout only
  // keeps a broken test from hanging; false when it passed.
  bool waitForSleeps(std::size_t n, double timeoutSeconds = 30) const;
  // Waits until at least n sleeps are held at once.
  bool waitForHeld(std::size_t n, double timeoutSeconds = 30) const;

 private:
  FakeClock* clock_;
  mutable std::mutex mutex_;
  mutable std::condition_variable_any changed_;
  std::vector<double> durations_;
  bool holding_ = false;
  std::size_t releases_ = 0;
  std::size_t held_ = 0;
  std::atomic<std::size_t> stopsAsked_ = 0;
};

}  // namespace bv
