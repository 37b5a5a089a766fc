#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/concurrency/main_queue.h"
#include "core/concurrency/subscription.h"

namespace bv {

namespace glib {
class ContextThread;
}

// Follows, on the system bus, power-profiles-daemon's active profile (under
// either of its names) and UPower's changes. Low-power mode is the
// "power-saver" profile; without the daemon, or without a bus, it is off.
class PowerBusMonitor {
 public:
  // The system bus, or the bus at `systemBusAddress` when given.
  // `onUPowerChange` runs on the monitor's own thread whenever UPower reports
  // a change, so that its owner can look whether anything it reads changed
  // without waking the main thread for every battery update.
  PowerBusMonitor(MainQueue& queue, std::string systemBusAddress = {}, std::function<void()> onUPowerChange = {});
  ~PowerBusMonitor();
  PowerBusMonitor(const PowerBusMonitor&) = delete;
  PowerBusMonitor& operator=(const PowerBusMonitor&) = delete;

  // Any thread.
  bool lowPowerMode() const;

  // `onChange` runs on the main queue after the profile changed; not after
  // the subscription ended on the main thread.
  Subscription watch(std::function<void()> onChange);

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<glib::ContextThread> thread_;
};

}  // namespace bv
