#pragma once

#include <string>

#include "api/records/device_power_state.h"

namespace bv {

// Battery percentages at or below this release the assertion in mode always.
inline constexpr std::int64_t kKeepAwakeBatteryFloor = 20;

// Whether the idle-sleep assertion should be held. Low-power mode does not
// enter the decision.
bool shouldHold(KeepAwakeMode mode, bool runnerActive, const DevicePowerState& power);

// The line the settings show for the decision just taken.
std::string keepAwakeStatusLine(KeepAwakeMode mode, bool runnerActive, const DevicePowerState& power,
                                bool assertionHeld);

// The mode and the power readings in one text ("always|true|-1|false|nominal");
// a change of it is a change of the power situation. The runner's activity
// and the assertion are left out on purpose.
std::string powerSignature(KeepAwakeMode mode, const DevicePowerState& power);

}  // namespace bv
