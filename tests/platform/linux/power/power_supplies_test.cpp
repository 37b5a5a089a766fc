/*
 * Tests readPowerSupplies, which turns a power_supply folder in the kernel's layout into a
 * PowerSupplyReading. The reading says whether external power is on and gives an optional battery
 * percentage. writeSupplies builds such a folder in a temporary directory. A table of cases, each
 * written to a fresh folder, pins down the rules.
 */
#include "platform/linux/power/power_supplies.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"

using namespace bv;

namespace {

using Attributes = std::map<std::string, std::string>;

struct Supply {
  std::string folder;
  Attributes attributes;
};

// Writes supplies the way the kernel shows them: one folder each, one value
// and a newline per file.
void writeSupplies(const std::filesystem::path& root, const std::vector<Supply>& supplies) {
  for (const auto& supply : supplies) {
    std::filesystem::create_directories(root / supply.folder);
    for (const auto& [name, value] : supply.attributes) std::ofstream(root / supply.folder / name) << value << '\n';
  }
}

const Supply kMainsOnline{"AC", {{"type", "Mains"}, {"online", "1"}}};
const Supply kMainsOffline{"AC", {{"type", "Mains"}, {"online", "0"}}};

// emplace keeps a key the caller already gave, so a case's present of 0 wins over the default 1.
Supply battery(const std::string& folder, Attributes more) {
  more.emplace("type", "Battery");
  more.emplace("present", "1");
  return {folder, more};
}

}  // namespace

TEST(PowerSupplies, ReadsExternalPowerAndTheBatteryOfTheMachine) {
  struct Case {
    const char* what;
    std::vector<Supply> supplies;
    PowerSupplyReading expected;
  };
  // From these cases, power counts as external when an online supply exists (USB included) or when
  // there is no machine battery. The percentage comes from capacity, else energy_now over
  // energy_full, else charge_now over charge_full, rounded half up: 1 of 3 gives 33, 1 of 8 is
  // 12.5 and gives 13, and 52000 of 50000 gives 104. A full of zero or unreadable text gives no
  // percentage. Batteries with scope Device or present 0 are ignored. Of BAT0 to BAT2, the first
  // by name with a percentage wins: BAT1, at 70.
  const Case cases[] = {
      {"no supplies at all", {}, {true, std::nullopt}},
      {"mains only", {kMainsOnline}, {true, std::nullopt}},
      {"plugged in", {kMainsOnline, battery("BAT0", {{"capacity", "50"}})}, {true, 50}},
      {"on battery", {kMainsOffline, battery("BAT0", {{"capacity", "50"}})}, {false, 50}},
      {"a battery and no adapter", {battery("BAT0", {{"capacity", "7"}})}, {false, 7}},
      {"charging over USB-C",
       {kMainsOffline,
        {"ucsi-source-psy-USBC000:001", {{"type", "USB"}, {"online", "1"}}},
        battery("BAT0", {{"capacity", "88"}})},
       {true, 88}},
      {"energy one third", {kMainsOffline, battery("BAT0", {{"energy_now", "1"}, {"energy_full", "3"}})}, {false, 33}},
      {"charge one half", {kMainsOffline, battery("BAT0", {{"charge_now", "1"}, {"charge_full", "2"}})}, {false, 50}},
      {"halves round up", {kMainsOffline, battery("BAT0", {{"energy_now", "1"}, {"energy_full", "8"}})}, {false, 13}},
      {"above full is not clamped",
       {kMainsOnline, battery("BAT0", {{"energy_now", "52000"}, {"energy_full", "50000"}})},
       {true, 104}},
      {"a full of zero gives no percentage",
       {kMainsOffline, battery("BAT0", {{"energy_now", "5"}, {"energy_full", "0"}})},
       {false, std::nullopt}},
      {"unreadable capacity", {kMainsOffline, battery("BAT0", {{"capacity", "lots"}})}, {false, std::nullopt}},
      {"a mouse battery is not the machine's",
       {battery("hidpp_battery_0", {{"capacity", "40"}, {"scope", "Device"}})},
       {true, std::nullopt}},
      {"a removed battery does not count",
       {battery("BAT0", {{"capacity", "60"}, {"present", "0"}})},
       {true, std::nullopt}},
      {"the first battery by name with a percentage",
       {kMainsOffline, battery("BAT1", {{"capacity", "70"}}), battery("BAT0", {}),
        battery("BAT2", {{"capacity", "10"}})},
       {false, 70}},
  };
  for (const auto& c : cases) {
    test::TempDir temp;
    writeSupplies(temp.path(), c.supplies);
    EXPECT_EQ(readPowerSupplies(temp.path()), c.expected) << c.what;
  }
}

TEST(PowerSupplies, AMissingFolderCountsAsACWithoutABattery) {
  test::TempDir temp;
  EXPECT_EQ(readPowerSupplies(temp.path() / "absent"), (PowerSupplyReading{true, std::nullopt}));
}
