#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "core/concurrency/main_queue.h"
#include "core/concurrency/main_queue_listeners.h"
#include "core/concurrency/subscription.h"
#include "platform/linux/power/linux_power_source.h"
#include "runner/power_readings.h"

namespace bv {

// This machine's power readings for the runner and keep-awake, from a
// LinuxPowerSource that start() makes: its threads and its system-bus
// connection wait for the main window's first frame. Until then the supplies
// are read where asked, as the source itself does before its first look.
// read() from any thread; the rest on the main thread.
class DeferredPowerSource final : public PowerReadingSource {
 public:
  explicit DeferredPowerSource(MainQueue& queue, LinuxPowerOptions options = {})
      : queue_(queue), options_(std::move(options)), watchers_(queue) {}

  // Makes the source; a second call does nothing.
  void start();
  PowerReadings read() const override;
  // Keep-awake's power-change watch, also when asked for before start().
  Subscription watch(std::function<void()> onChange) { return watchers_.add(std::move(onChange)); }

 private:
  MainQueue& queue_;
  const LinuxPowerOptions options_;
  MainQueueListeners<> watchers_;
  mutable std::mutex mutex_;  // guards source_, set once
  std::shared_ptr<LinuxPowerSource> source_;
  Subscription sourceChanges_;
};

}  // namespace bv
