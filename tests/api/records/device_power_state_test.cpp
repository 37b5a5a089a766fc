/*
 * Tests the JSON form of DevicePowerState. An absent battery percentage is written as an explicit
 * null and read back as absent, whether the member is null or missing. The other four members are
 * required. Enum members accept only their exact snake-case raw values. Decoding failures report
 * the path of the member at fault.
 */
#include "api/records/device_power_state.h"

#include <gtest/gtest.h>

#include "api/records/record_test_support.h"
#include "core/json/enum_table.h"

using namespace bv;
using namespace bv::recordtest;

TEST(DevicePowerState, BatteryPercentIsWrittenAsNullWhenThereIsNone) {
  const DevicePowerState state{true, std::nullopt, false, PowerThermal::nominal, KeepAwakeMode::whileCharging};
  EXPECT_EQ(
      json::write(encode(state)),
      R"({"batteryPercent":null,"keepAwake":"while_charging","lowPowerMode":false,"onAc":true,"thermal":"nominal"})");
  EXPECT_EQ(roundTrip(state, decodeDevicePowerState), state);

  // 104 is accepted and round-trips, so no range check applies to the percentage.
  const DevicePowerState onBattery{false, 104, true, PowerThermal::critical, KeepAwakeMode::off};
  EXPECT_EQ(written(onBattery).at("batteryPercent"), json::Value(104));
  EXPECT_EQ(roundTrip(onBattery, decodeDevicePowerState), onBattery);
}

TEST(DevicePowerState, Decoding) {
  // batteryPercent is missing entirely here and still decodes as absent.
  const auto decoded = json::decodeText(R"({"onAc":true,"lowPowerMode":false,"thermal":"fair","keepAwake":"always"})",
                                        decodeDevicePowerState);
  EXPECT_EQ(decoded, (DevicePowerState{true, std::nullopt, false, PowerThermal::fair, KeepAwakeMode::always}));

  struct Case {
    const char* text;
    const char* where;
  };
  // Each case breaks one thing: an unknown thermal value, a camel-case keep-awake value, a
  // fractional percentage, a number where a boolean is needed, and a missing lowPowerMode. A
  // missing key reports the object that lacks it, here the top level, hence the empty path.
  for (const auto& c : {
           Case{R"({"onAc":true,"lowPowerMode":false,"thermal":"hot","keepAwake":"off"})", "thermal"},
           Case{R"({"onAc":true,"lowPowerMode":false,"thermal":"nominal","keepAwake":"whileCharging"})", "keepAwake"},
           Case{R"({"onAc":true,"batteryPercent":50.5,"lowPowerMode":false,"thermal":"nominal","keepAwake":"off"})",
                "batteryPercent"},
           Case{R"({"onAc":1,"lowPowerMode":false,"thermal":"nominal","keepAwake":"off"})", "onAc"},
           Case{R"({"onAc":true,"thermal":"nominal","keepAwake":"off"})", ""},
       }) {
    EXPECT_EQ(where(decodeFailure(c.text, decodeDevicePowerState)), c.where) << c.text;
  }
}

TEST(DevicePowerState, KeepAwakeModeConvertsOnlyFromItsTexts) {
  // fromRawValue looks the text up in the enum's table. Any text not listed exactly, including
  // another case or the empty string, gives an empty optional.
  EXPECT_EQ(fromRawValue("while_charging", kKeepAwakeModeRawValues), KeepAwakeMode::whileCharging);
  EXPECT_EQ(fromRawValue("off", kKeepAwakeModeRawValues), KeepAwakeMode::off);
  EXPECT_FALSE(fromRawValue("Always", kKeepAwakeModeRawValues));
  EXPECT_FALSE(fromRawValue("", kKeepAwakeModeRawValues));
}
