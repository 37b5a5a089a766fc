/*
 * Tests how the keep-awake mode is stored as text in a file-backed Defaults, and how the sampler
 * joins fixed platform readings with that mode. Only the exact texts always, while_charging and
 * off map to modes. Anything else, including a missing key or a boolean, reads as off.
 */
#include "runner/power_state_sampler.h"

#include <gtest/gtest.h>

#include "runner/keep_awake_setting.h"
#include "support/temp_dir.h"

using namespace bv;

namespace {

// Returns the same readings on every read.
class FixedReadings final : public PowerReadingSource {
 public:
  explicit FixedReadings(PowerReadings readings) : readings_(readings) {}
  PowerReadings read() const override { return readings_; }

 private:
  PowerReadings readings_;
};

// Each test gets a new temporary directory, so the defaults start empty.
struct StoredSetting : testing::Test {
  test::TempDir temp;
  Defaults defaults{temp.path() / "defaults.json"};
};

}  // namespace

TEST_F(StoredSetting, ModeReadsOffUnlessItIsAModeText) {
  EXPECT_EQ(storedKeepAwakeMode(defaults), KeepAwakeMode::off);
  struct Case {
    const char* text;
    KeepAwakeMode mode;
  };
  for (const auto& c : {Case{"always", KeepAwakeMode::always}, Case{"while_charging", KeepAwakeMode::whileCharging},
                        Case{"off", KeepAwakeMode::off}, Case{"whileCharging", KeepAwakeMode::off},
                        Case{"ALWAYS", KeepAwakeMode::off}, Case{"", KeepAwakeMode::off}}) {
    defaults.setString(kKeepAwakeModeKey, c.text);
    EXPECT_EQ(storedKeepAwakeMode(defaults), c.mode) << c.text;
  }
  // A boolean under the key is not a mode text and reads as off.
  defaults.setBool(kKeepAwakeModeKey, true);
  EXPECT_EQ(storedKeepAwakeMode(defaults), KeepAwakeMode::off);
}

TEST_F(StoredSetting, ModeIsStoredAsItsTextAndSurvivesAReload) {
  storeKeepAwakeMode(defaults, KeepAwakeMode::whileCharging);
  EXPECT_EQ(defaults.string(kKeepAwakeModeKey), "while_charging");
  // Reading a new Defaults from the same file shows the mode was written out, not only held in
  // memory.
  const Defaults reloaded(defaults.file());
  EXPECT_EQ(storedKeepAwakeMode(reloaded), KeepAwakeMode::whileCharging);
}

TEST_F(StoredSetting, SamplerJoinsThePlatformReadingsWithTheStoredMode) {
  // The sampler copies these four readings unchanged and adds the mode stored at the time of each
  // call.
  const FixedReadings readings({false, 33, true, PowerThermal::fair});
  const PowerStateSampler sampler(readings);
  EXPECT_EQ(sampler.current(defaults), (DevicePowerState{false, 33, true, PowerThermal::fair, KeepAwakeMode::off}));
  defaults.setString(kKeepAwakeModeKey, "always");
  EXPECT_EQ(sampler.current(defaults).keepAwake, KeepAwakeMode::always);
  defaults.setString(kKeepAwakeModeKey, "sometimes");
  EXPECT_EQ(sampler.current(defaults).keepAwake, KeepAwakeMode::off);
}
