#pragma once

#include <string_view>

#include "api/records/device_power_state.h"
#include "core/settings/defaults.h"

namespace bv {

inline constexpr std::string_view kKeepAwakeModeKey = "BvKeepAwakeMode.v1";

// The stored mode; a missing value or any text that is not a mode reads as off.
KeepAwakeMode storedKeepAwakeMode(const Defaults& defaults);
void storeKeepAwakeMode(Defaults& defaults, KeepAwakeMode mode);

}  // namespace bv
