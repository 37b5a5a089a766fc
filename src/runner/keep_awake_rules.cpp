/*
 * Holds the pure rules behind the keep-awake controller: the hold decision, the status line shown
 * for it and the signature used to notice power changes. All three are computed from the mode, the
 * runner's activity and one power sample.
 */
#include "runner/keep_awake_rules.h"

#include "core/json/enum_table.h"
#include "core/text/number_text.h"

namespace bv {

namespace {

bool runningHot(PowerThermal thermal) { return thermal == PowerThermal::serious || thermal == PowerThermal::critical; }

bool batteryAllowsHolding(const DevicePowerState& power) {
  // Without a battery reading the battery never blocks holding; with one it must exceed the floor,
  // so 20 releases and 21 holds.
  return !power.batteryPercent || *power.batteryPercent > kKeepAwakeBatteryFloor;
}

const char* boolText(bool value) { return value ? "true" : "false"; }

}  // namespace

bool shouldHold(KeepAwakeMode mode, bool runnerActive, const DevicePowerState& power) {
  if (mode == KeepAwakeMode::off || !runnerActive || runningHot(power.thermal)) return false;
  if (mode == KeepAwakeMode::always) return batteryAllowsHolding(power);
  // Any mode other than off and always holds only while on AC power.
  return power.onAc;
}

std::string keepAwakeStatusLine(KeepAwakeMode mode, bool runnerActive, const DevicePowerState& power,
                                bool assertionHeld) {
  static constexpr const char* kNotGranted = "Waiting to hold — the desktop didn't grant the request.";
  if (mode == KeepAwakeMode::off) return "Off — sleep settings stay as they are.";
  if (!runnerActive) return "Will hold once this computer is paired and running.";
  if (runningHot(power.thermal)) return "Released — this computer is running hot.";
  if (mode == KeepAwakeMode::always) {
    if (batteryAllowsHolding(power)) return assertionHeld ? "Keeping this computer awake." : kNotGranted;
    // Reached only when a battery reading exists and is at or below the floor, so the dereference
    // has a value.
    return "Released — battery at " + text::decimal(*power.batteryPercent) + "% (resumes above 20%).";
  }
  if (!power.onAc) return "On battery — will hold when it starts charging.";
  return assertionHeld ? "Keeping this computer awake while it charges." : kNotGranted;
}

std::string powerSignature(KeepAwakeMode mode, const DevicePowerState& power) {
  std::string out(rawValue(mode, kKeepAwakeModeRawValues));
  out += '|';
  out += boolText(power.onAc);
  out += '|';
  // A missing battery reading is written as -1, so it differs from every real percentage.
  out += text::decimal(power.batteryPercent.value_or(-1));
  out += '|';
  out += boolText(power.lowPowerMode);
  out += '|';
  out += rawValue(power.thermal, kPowerThermalRawValues);
  return out;
}

}  // namespace bv
