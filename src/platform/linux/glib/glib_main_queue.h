#pragma once

#include <glib.h>

#include <functional>
#include <memory>

#include "core/concurrency/main_queue.h"
#include "core/concurrency/main_thread.h"

namespace bv {

// The app's main queue: work runs on the thread that iterates GLib's default
// main context (the GTK main loop), at default priority, in posting order for
// work due at the same time. Posting and cancelling are safe from any thread.
// Work that throws is logged and the loop goes on.
class GLibMainQueue final : public MainQueue {
 public:
  // Made on the thread that runs the GTK main loop, which it claims as the
  // main thread.
  GLibMainQueue() { claimMainThread(); }
  GLibMainQueue(const GLibMainQueue&) = delete;
  GLibMainQueue& operator=(const GLibMainQueue&) = delete;

  void post(std::function<void()> fn) override;
  // A negative or not-a-number delay is no delay.
  std::shared_ptr<MainQueueHandle> postAfter(double seconds, std::function<void()> fn) override;
  // The interval must be positive (std::invalid_argument otherwise).
  std::shared_ptr<MainQueueHandle> every(double seconds, std::function<void()> fn) override;

  // True on the thread that owns the default main context (the GTK thread).
  static bool isMainThread();
};

}  // namespace bv
