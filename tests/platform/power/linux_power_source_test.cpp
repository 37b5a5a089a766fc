/*
 * Tests LinuxPowerSource against supply folders written into a temporary directory, and, for the
 * low-power flag, against a mock power-profiles service on a private bus. The first test drives a
 * manual main queue by hand. It shows that each read reflects the files, that a watcher hears only
 * real changes and only at the next periodic look, and that cancelling the watch leaves nothing
 * queued. The second test waits for the D-Bus profile to reach the readings.
 */
#include "platform/linux/power/linux_power_source.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/dbus_mock.h"
#include "support/eventually.h"
#include "support/manual_main_queue.h"

using namespace bv;

namespace {

// Creates the supply's folder first, then writes the value with a trailing newline, the way sysfs
// attribute files read.
void write(const std::filesystem::path& file, const std::string& value) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << value << '\n';
}

}  // namespace

TEST(LinuxPowerSource, ReadsTheSuppliesAndNoticesTheirChangesAtTheNextLook) {
  test::TempDir temp;
  const auto root = temp.path() / "power_supply";
  write(root / "AC" / "type", "Mains");
  write(root / "AC" / "online", "1");
  write(root / "BAT0" / "type", "Battery");
  write(root / "BAT0" / "capacity", "64");

  ManualMainQueue queue;
  // The bus address names a socket that does not exist, so the readings rest on the files alone:
  // AC online, and BAT0 at 64.
  LinuxPowerSource source(queue, {root, "unix:path=" + (temp.path() / "no-bus").string(), 5});
  EXPECT_EQ(source.read(), (PowerReadings{true, 64, false, PowerThermal::nominal}));

  int changes = 0;
  auto watch = source.watch([&] { ++changes; });
  // The look five seconds in finds the same values, so the watcher stays silent.
  queue.advance(5);
  EXPECT_EQ(changes, 0) << "nothing changed";

  write(root / "AC" / "online", "0");
  // The write lands just after the look at 5 s. At 9.9 s there has been no new look; the look at
  // 10 s sees AC offline and calls the watcher once.
  queue.advance(4.9);
  EXPECT_EQ(changes, 0);
  queue.advance(0.1);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(source.read(), (PowerReadings{false, 64, false, PowerThermal::nominal}));

  write(root / "BAT0" / "capacity", "63");
  // After cancel, the capacity change goes unheard for a whole minute and nothing is left pending,
  // so the periodic look is not rescheduled.
  watch.cancel();
  queue.advance(60);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(queue.pending(), 0u);
}

TEST(LinuxPowerSource, LowPowerModeComesFromThePowerProfile) {
  test::DBusTestBus bus;
  // The mock daemon starts with power-saver as its active profile.
  test::DBusMockService daemon(
      bus, "net.hadess.PowerProfiles",
      test::DBusMockService::templateArguments("power_profiles_daemon", R"({"ActiveProfile": "power-saver"})"));
  ASSERT_TRUE(daemon.ready()) << bus.log();
  test::TempDir temp;
  ManualMainQueue queue;
  LinuxPowerSource source(queue, {temp.path(), bus.address(), 5});
  // The profile arrives over D-Bus, so the check is retried with the queue until power-saver shows
  // up as low-power mode.
  EXPECT_TRUE(test::eventually(queue, [&] { return source.read().lowPowerMode; }));
  EXPECT_EQ(source.read().thermal, PowerThermal::nominal);
}
