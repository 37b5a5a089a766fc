#pragma once

#include <functional>
#include <memory>

namespace bv {

// A scheduled piece of work on the main queue; cancelling is idempotent and
// safe from any thread. Dropping the handle does not cancel.
class MainQueueHandle {
 public:
  virtual ~MainQueueHandle() = default;
  virtual void cancel() = 0;
};

// The one way to reach the main thread. The app implements it over the GLib
// main context; tests use ManualMainQueue and drain it by hand.
class MainQueue {
 public:
  virtual ~MainQueue() = default;
  // Safe to call from any thread; fn runs later on the main thread.
  virtual void post(std::function<void()> fn) = 0;
  virtual std::shared_ptr<MainQueueHandle> postAfter(double seconds, std::function<void()> fn) = 0;
  // Runs fn every `seconds` until the handle is cancelled.
  virtual std::shared_ptr<MainQueueHandle> every(double seconds, std::function<void()> fn) = 0;
};

}  // namespace bv
