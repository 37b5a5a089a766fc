#include "platform/linux/power/linux_power_source.h"

#include <memory>
#include <utility>

namespace bv {

LinuxPowerSource::LinuxPowerSource(MainQueue& queue, LinuxPowerOptions options)
    : supplyWatchers_(queue),
      supplies_({options.supplyRoot, options.pollSeconds, std::move(options.openUevents)},
                [this](const PowerSupplyReading&) { supplyWatchers_.post(); }),
      // UPower's battery updates only make the follower look: the main thread
      // hears of them when what it reads changed.
      monitor_(queue, std::move(options.systemBusAddress), [this] { supplies_.lookSoon(); }) {}

PowerReadings LinuxPowerSource::read() const {
  const PowerSupplyReading supplies = supplies_.latest();
  return PowerReadings{supplies.onAc, supplies.batteryPercent, monitor_.lowPowerMode(), PowerThermal::nominal};
}

Subscription LinuxPowerSource::watch(std::function<void()> onChange) {
  auto supplies = std::make_shared<Subscription>(supplyWatchers_.add(onChange));
  auto bus = std::make_shared<Subscription>(monitor_.watch(std::move(onChange)));
  return Subscription([supplies, bus] {
    supplies->cancel();
    bus->cancel();
  });
}

}  // namespace bv
