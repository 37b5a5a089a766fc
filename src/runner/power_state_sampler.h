#pragma once

#include "api/records/device_power_state.h"
#include "core/settings/defaults.h"
#include "runner/power_readings.h"

namespace bv {

// Reads the power situation sent with claims and presence reports and judged
// by keep-awake. Holds no state of its own; callable from any thread.
class PowerStateSampler {
 public:
  explicit PowerStateSampler(const PowerReadingSource& source) : source_(source) {}

  // The platform's readings with the keep-awake mode stored in `defaults`.
  DevicePowerState current(const Defaults& defaults) const;

 private:
  const PowerReadingSource& source_;
};

}  // namespace bv
