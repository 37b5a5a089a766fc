/*
 * Checks the keep-awake rules against one table. Each row gives a mode, whether the runner is
 * active, a power sample and whether the assertion is currently held. From these it expects both
 * the hold decision and the status line. The rows pin the thresholds: serious or critical heat
 * releases while fair does not, 20% battery releases while 21% holds even on AC, and
 * while-charging needs AC power. Inactive or off always declines. A second test fixes the text
 * layout of the power signature.
 */
#include "runner/keep_awake_rules.h"

#include <gtest/gtest.h>

#include <optional>

using namespace bv;

namespace {

// The sample's own mode field is always off; the rules take the mode as a separate argument. No
// battery is passed as nullopt.
DevicePowerState power(bool onAc, std::optional<std::int64_t> battery, PowerThermal thermal = PowerThermal::nominal,
                       bool lowPower = false) {
  return DevicePowerState{onAc, battery, lowPower, thermal, KeepAwakeMode::off};
}

constexpr auto off = KeepAwakeMode::off;
constexpr auto always = KeepAwakeMode::always;
constexpr auto charging = KeepAwakeMode::whileCharging;

}  // namespace

TEST(KeepAwakeRules, DecisionAndStatusLine) {
  struct Case {
    KeepAwakeMode mode;
    bool runnerActive;
    DevicePowerState power;
    bool held;  // whether the assertion is held after the decision
    bool expectHold;
    const char* line;
  };
  // When a hold is expected, the line depends on `held`: granted reads "Keeping…", not granted
  // reads "Waiting to hold…".
  const Case cases[] = {
      {off, true, power(true, std::nullopt), false, false, "Off — sleep settings stay as they are."},
      {off, false, power(true, std::nullopt, PowerThermal::critical), false, false,
       "Off — sleep settings stay as they are."},
      {always, false, power(true, std::nullopt, PowerThermal::serious), false, false,
       "Will hold once this computer is paired and running."},
      {always, true, power(true, std::nullopt, PowerThermal::serious), false, false,
       "Released — this computer is running hot."},
      {charging, true, power(true, 90, PowerThermal::critical), false, false,
       "Released — this computer is running hot."},
      // A machine without a battery holds in mode always.
      {always, true, power(true, std::nullopt), true, true, "Keeping this computer awake."},
      {always, true, power(true, std::nullopt, PowerThermal::fair), true, true, "Keeping this computer awake."},
      {always, true, power(false, 21), true, true, "Keeping this computer awake."},
      {always, true, power(false, 21), false, true, "Waiting to hold — the desktop didn't grant the request."},
      {always, true, power(false, 20), false, false, "Released — battery at 20% (resumes above 20%)."},
      // On AC power the percentage still decides.
      {always, true, power(true, 15), false, false, "Released — battery at 15% (resumes above 20%)."},
      {always, true, power(true, 0), false, false, "Released — battery at 0% (resumes above 20%)."},
      {charging, true, power(false, 80), false, false, "On battery — will hold when it starts charging."},
      {charging, true, power(true, 5), true, true, "Keeping this computer awake while it charges."},
      {charging, true, power(true, 5), false, true, "Waiting to hold — the desktop didn't grant the request."},
      // Low-power mode does not enter the decision.
      {charging, true, power(true, 5, PowerThermal::nominal, true), true, true,
       "Keeping this computer awake while it charges."},
  };
  for (const auto& c : cases) {
    // The signature plus the active flag labels a failing row, since rows share no other name.
    const auto label = powerSignature(c.mode, c.power) + (c.runnerActive ? " active" : " inactive");
    EXPECT_EQ(shouldHold(c.mode, c.runnerActive, c.power), c.expectHold) << label;
    EXPECT_EQ(keepAwakeStatusLine(c.mode, c.runnerActive, c.power, c.held), c.line) << label;
  }
}

TEST(KeepAwakeRules, PowerSignature) {
  // Fields run mode|onAc|battery|lowPower|thermal, and a missing battery prints as -1.
  EXPECT_EQ(powerSignature(always, power(true, std::nullopt)), "always|true|-1|false|nominal");
  // 104 prints as given, so the signature does not clamp the percentage.
  EXPECT_EQ(powerSignature(charging, power(false, 104, PowerThermal::serious, true)),
            "while_charging|false|104|true|serious");
  // The stored mode inside the sample is not what the signature reports.
  auto sample = power(true, 50);
  sample.keepAwake = always;
  EXPECT_EQ(powerSignature(off, sample), "off|true|50|false|nominal");
}
