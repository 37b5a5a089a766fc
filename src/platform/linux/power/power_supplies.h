#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace bv {

inline constexpr const char* kPowerSupplyRoot = "/sys/class/power_supply";

struct PowerSupplyReading {
  bool onAc = true;
  std::optional<std::int64_t> batteryPercent;
  bool operator==(const PowerSupplyReading&) const = default;
};

// Reads the kernel's power supplies under `root`, one folder per supply.
// Only supplies of the machine itself count (scope "System" or none), not
// the batteries of mice and other peripherals (scope "Device"). On AC when a
// "Mains" or "USB" supply is online, or when there is no battery. The
// percentage is the first battery's (by folder name) "capacity", else its
// energy or charge now over full, rounded half away from zero and not
// clamped. Never fails: what cannot be read counts as AC with no percentage.
PowerSupplyReading readPowerSupplies(const std::filesystem::path& root = kPowerSupplyRoot);

}  // namespace bv
