#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "core/concurrency/main_queue.h"
#include "core/concurrency/subscription.h"
#include "platform/linux/power/power_bus_monitor.h"
#include "platform/linux/power/power_supplies.h"
#include "runner/power_readings.h"

namespace bv {

struct LinuxPowerOptions {
  std::filesystem::path supplyRoot = kPowerSupplyRoot;
  // Empty: the system bus.
  std::string systemBusAddress;
  // How often a watch looks at the supplies; the kernel's supplies announce
  // nothing without udev.
  double pollSeconds = 5;
};

// This machine's power readings: the kernel's power supplies, the power
// profile for low-power mode, and a thermal state that is always nominal
// (Linux has no system-wide equivalent).
class LinuxPowerSource final : public PowerReadingSource {
 public:
  explicit LinuxPowerSource(MainQueue& queue, LinuxPowerOptions options = {});

  PowerReadings read() const override;

  // Keep-awake's power-change watch: `onChange` runs on the main queue when a
  // look at the supplies finds them changed, or the bus reports a change.
  Subscription watch(std::function<void()> onChange);

 private:
  MainQueue& queue_;
  LinuxPowerOptions options_;
  PowerBusMonitor monitor_;
};

}  // namespace bv
