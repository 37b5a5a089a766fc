#include "platform/linux/power/linux_power_source.h"

#include <memory>

namespace bv {

LinuxPowerSource::LinuxPowerSource(MainQueue& queue, LinuxPowerOptions options)
    : queue_(queue), options_(std::move(options)), monitor_(queue, options_.systemBusAddress) {}

PowerReadings LinuxPowerSource::read() const {
  const PowerSupplyReading supplies = readPowerSupplies(options_.supplyRoot);
  return PowerReadings{supplies.onAc, supplies.batteryPercent, monitor_.lowPowerMode(), PowerThermal::nominal};
}

Subscription LinuxPowerSource::watch(std::function<void()> onChange) {
  struct Poll {
    std::function<void()> onChange;
    PowerSupplyReading last;
  };
  auto poll = std::make_shared<Poll>(Poll{std::move(onChange), readPowerSupplies(options_.supplyRoot)});
  auto timer = queue_.every(options_.pollSeconds, [weak = std::weak_ptr(poll), root = options_.supplyRoot] {
    auto poll = weak.lock();
    if (!poll) return;
    PowerSupplyReading now = readPowerSupplies(root);
    if (now == poll->last) return;
    poll->last = now;
    poll->onChange();
  });
  auto bus = std::make_shared<Subscription>(monitor_.watch([weak = std::weak_ptr(poll)] {
    if (auto poll = weak.lock()) poll->onChange();
  }));
  return Subscription([timer, bus, poll]() mutable {
    timer->cancel();
    bus->cancel();
    poll.reset();
  });
}

}  // namespace bv
