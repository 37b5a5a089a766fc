/*
 * Combines one platform power reading with the keep-awake mode stored in the defaults into a
 * single state.
 */
#include "runner/power_state_sampler.h"

#include "runner/keep_awake_setting.h"

namespace bv {

DevicePowerState PowerStateSampler::current(const Defaults& defaults) const {
  const PowerReadings r = source_.read();
  return DevicePowerState{r.onAc, r.batteryPercent, r.lowPowerMode, r.thermal, storedKeepAwakeMode(defaults)};
}

}  // namespace bv
