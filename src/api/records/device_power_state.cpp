/*
 * Converts DevicePowerState to and from JSON. Thermal state and keep-awake mode go through their
 * raw-text tables. batteryPercent is written as null when it has no value, and is read back
 * through Node::optional.
 */
#include "api/records/device_power_state.h"

namespace bv {

json::Value encode(const DevicePowerState& s) {
  return json::Object{{"onAc", s.onAc},
                      {"batteryPercent", s.batteryPercent ? json::Value(*s.batteryPercent) : json::Value(nullptr)},
                      {"lowPowerMode", s.lowPowerMode},
                      {"thermal", encode(s.thermal)},
                      {"keepAwake", encode(s.keepAwake)}};
}

DevicePowerState decodeDevicePowerState(const json::Node& n) {
  return DevicePowerState{
      n["onAc"].boolean(), n.optional("batteryPercent", [](const json::Node& v) { return v.int64(); }),
      n["lowPowerMode"].boolean(), decodePowerThermal(n["thermal"]), decodeKeepAwakeMode(n["keepAwake"])};
}

}  // namespace bv
