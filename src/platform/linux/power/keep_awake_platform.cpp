/*
 * Gives KeepAwakeController the Linux callbacks: sampling power state with `defaults`, creating
 * and releasing logind inhibitors, and watching the power source, each capturing references that
 * must outlive the controller.
 */
#include "platform/linux/power/keep_awake_platform.h"

#include "runner/power_state_sampler.h"

namespace bv {

KeepAwakeController::Platform linuxKeepAwakePlatform(LinuxPowerSource& power, LogindIdleInhibitor& inhibitor,
                                                     const Defaults& defaults) {
  return {
      [&power, &defaults] { return PowerStateSampler(power).current(defaults); },
      [&inhibitor](const std::string& name) { return inhibitor.create(name); },
      [&inhibitor](KeepAwakeController::AssertionID id) { inhibitor.release(id); },
      [&power](std::function<void()> onChange) { return power.watch(std::move(onChange)); },
  };
}

}  // namespace bv
