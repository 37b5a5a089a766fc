#include "platform/linux/power/linux_power_source.h"

#include <memory>
#include <string>
#include <system_error>

#include "core/log/log.h"
#include "core/text/number_text.h"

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
  auto look = [weak = std::weak_ptr(poll), root = options_.supplyRoot] {
    auto poll = weak.lock();
    if (!poll) return;
    PowerSupplyReading now = readPowerSupplies(root);
    if (now == poll->last) return;
    poll->last = now;
    poll->onChange();
  };
  auto supplies = std::make_shared<Subscription>(watchSupplies(std::move(look)));
  auto bus = std::make_shared<Subscription>(monitor_.watch([weak = std::weak_ptr(poll)] {
    if (auto poll = weak.lock()) poll->onChange();
  }));
  return Subscription([supplies, bus, poll]() mutable {
    supplies->cancel();
    bus->cancel();
    poll.reset();
  });
}

Subscription LinuxPowerSource::watchSupplies(std::function<void()> look) {
  try {
    return watchPowerSupplyUevents(options_.openUevents(), look);
  } catch (const std::system_error& error) {
    log::warning(log::domain::platform, std::string(error.what()) + "; looking at the power supplies every " +
                                            text::shortestDecimal(options_.pollSeconds) + " s instead");
  }
  auto timer = queue_.every(options_.pollSeconds, std::move(look));
  return Subscription([timer] { timer->cancel(); });
}

}  // namespace bv
