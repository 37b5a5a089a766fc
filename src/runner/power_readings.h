#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "api/records/device_power_state.h"
#include "core/concurrency/subscription.h"

namespace bv {

// What the platform reports of this machine's power, without the user's mode.
struct PowerReadings {
  bool onAc = true;
  std::optional<std::int64_t> batteryPercent;
  bool lowPowerMode = false;
  PowerThermal thermal = PowerThermal::nominal;
  bool operator==(const PowerReadings&) const = default;
};

// The platform's power information. Callable from any thread; never fails:
// what cannot be read counts as AC power with no battery percentage.
class PowerReadingSource {
 public:
  virtual ~PowerReadingSource() = default;
  virtual PowerReadings read() const = 0;
};

// Tells when the power readings may have changed (power source, battery,
// low-power mode, thermal state). `onChange` runs on the main queue; once the
// subscription ends it is not called again.
using PowerChangeWatch = std::function<Subscription(std::function<void()> onChange)>;

}  // namespace bv
