#pragma once

#include "core/settings/defaults.h"
#include "platform/linux/power/linux_power_source.h"
#include "platform/linux/power/logind_idle_inhibitor.h"
#include "runner/keep_awake_controller.h"

namespace bv {

// Keep-awake's platform side on Linux: samples with the mode stored in
// `defaults`, holds logind idle inhibitors, and watches the power source.
// All three must outlive the controller.
KeepAwakeController::Platform linuxKeepAwakePlatform(LinuxPowerSource& power, LogindIdleInhibitor& inhibitor,
                                                     const Defaults& defaults);

}  // namespace bv
