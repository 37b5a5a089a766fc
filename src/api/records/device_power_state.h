#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "core/json/node.h"
#include "core/json/value.h"

namespace bv {

// The user's keep-awake choice; the same texts are stored in the defaults and sent on the wire.
enum class KeepAwakeMode { off, whileCharging, always };

inline constexpr std::pair<std::string_view, KeepAwakeMode> kKeepAwakeModeRawValues[] = {
    {"off", KeepAwakeMode::off},
    {"while_charging", KeepAwakeMode::whileCharging},
    {"always", KeepAwakeMode::always},
};
inline json::Value encode(KeepAwakeMode v) { return json::enumText(v, kKeepAwakeModeRawValues); }
inline KeepAwakeMode decodeKeepAwakeMode(const json::Node& n) { return json::decodeEnum(n, kKeepAwakeModeRawValues); }

enum class PowerThermal { nominal, fair, serious, critical };

inline constexpr std::pair<std::string_view, PowerThermal> kPowerThermalRawValues[] = {
    {"nominal", PowerThermal::nominal},
    {"fair", PowerThermal::fair},
    {"serious", PowerThermal::serious},
    {"critical", PowerThermal::critical},
};
inline json::Value encode(PowerThermal v) { return json::enumText(v, kPowerThermalRawValues); }
inline PowerThermal decodePowerThermal(const json::Node& n) { return json::decodeEnum(n, kPowerThermalRawValues); }

// This machine's power situation as sent with every claim and presence report.
struct DevicePowerState {
  bool onAc = true;
  // None when no battery reports a capacity.
  std::optional<std::int64_t> batteryPercent;
  bool lowPowerMode = false;
  PowerThermal thermal = PowerThermal::nominal;
  KeepAwakeMode keepAwake = KeepAwakeMode::off;
  bool operator==(const DevicePowerState&) const = default;
};

// "batteryPercent" is always written, as null when there is none.
json::Value encode(const DevicePowerState& s);
DevicePowerState decodeDevicePowerState(const json::Node& n);

}  // namespace bv
