#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "core/concurrency/main_queue.h"
#include "core/concurrency/main_queue_listeners.h"
#include "core/concurrency/subscription.h"
#include "platform/linux/power/power_bus_monitor.h"
#include "platform/linux/power/power_supplies.h"
#include "platform/linux/power/power_supply_follower.h"
#include "platform/linux/power/power_supply_uevents.h"
#include "runner/power_readings.h"

namespace bv {

struct LinuxPowerOptions {
  std::filesystem::path supplyRoot = kPowerSupplyRoot;
  // Empty: the system bus.
  std::string systemBusAddress;
  // The kernel's announcements of the supplies (see power_supply_uevents.h);
  // where they cannot be heard, the supplies are looked at every pollSeconds.
  double pollSeconds = 5;
  std::function<UniqueFd()> openUevents = openKernelUeventSocket;
};

// This machine's power readings: the kernel's power supplies, the power
// profile for low-power mode, and a thermal state that is always nominal
// (Linux has no system-wide equivalent). The supplies are followed on a
// thread of their own (see PowerSupplyFollower), so reading them costs no
// file access and the main thread wakes only when they change.
class LinuxPowerSource final : public PowerReadingSource {
 public:
  explicit LinuxPowerSource(MainQueue& queue, LinuxPowerOptions options = {});

  PowerReadings read() const override;

  // Keep-awake's power-change watch: `onChange` runs on the main thread when
  // the supplies changed or the power profile did.
  Subscription watch(std::function<void()> onChange);

 private:
  MainQueueListeners<> supplyWatchers_;
  // Before the monitor, whose thread asks it to look.
  PowerSupplyFollower supplies_;
  PowerBusMonitor monitor_;
};

}  // namespace bv
