/*
 * Makes the power source only when asked, and reads power through it or, before start(), straight
 * from the supply files.
 */
#include "app/shell/deferred_power_source.h"

#include "core/concurrency/main_thread.h"
#include "platform/linux/power/power_supplies.h"

namespace bv {

void DeferredPowerSource::start() {
  assertOnMainThread();
  // An active subscription means start() already ran.
  if (sourceChanges_.active()) return;
  auto source = std::make_shared<LinuxPowerSource>(queue_, options_);
  sourceChanges_ = source->watch([this] { watchers_.post(); });
  const std::lock_guard lock(mutex_);
  source_ = std::move(source);
}

PowerReadings DeferredPowerSource::read() const {
  std::shared_ptr<LinuxPowerSource> source;
  {
    const std::lock_guard lock(mutex_);
    // The pointer is copied under the lock and read outside it, so a slow read holds no lock.
    source = source_;
  }
  if (source) return source->read();
  const PowerSupplyReading supplies = readPowerSupplies(options_.supplyRoot);
  return PowerReadings{.onAc = supplies.onAc, .batteryPercent = supplies.batteryPercent};
}

}  // namespace bv
