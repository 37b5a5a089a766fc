#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "core/concurrency/main_queue.h"

namespace bv {

// The main queue of tests: nothing runs until the test drains or advances it,
// on the test's own thread. Work may be posted from any thread. Time is
// virtual and starts at 0; work due at the same time runs in posting order.
// The thread that makes or drains it counts as the main thread.
class ManualMainQueue final : public MainQueue {
 public:
  ManualMainQueue();
  ~ManualMainQueue() override;
  ManualMainQueue(const ManualMainQueue&) = delete;
  ManualMainQueue& operator=(const ManualMainQueue&) = delete;

  void post(std::function<void()> fn) override;
  // A negative or not-a-number delay is no delay.
  std::shared_ptr<MainQueueHandle> postAfter(double seconds, std::function<void()> fn) override;
  // The interval must be positive (std::invalid_argument otherwise).
  std::shared_ptr<MainQueueHandle> every(double seconds, std::function<void()> fn) override;

  // Runs everything due now, including work posted while draining.
  // Returns how many pieces of work ran. An exception from the work
  // propagates to the caller; the rest stays queued.
  std::size_t drain();
  // Moves time forward by `seconds`, running due work in time order; each
  // piece runs with now() at its own due time.
  std::size_t advance(double seconds);
  // Work still queued (cancelled work is not counted).
  std::size_t pending() const;
  // Virtual seconds since the queue was made.
  double now() const;

  struct State;

 private:
  std::size_t runUntil(bool advancing, double seconds);
  std::shared_ptr<State> state_;
};

}  // namespace bv
