/*
 * Tests PowerBusMonitor, which reads low-power mode from the power profiles daemon's ActiveProfile
 * and passes UPower changes to a callback of their own. The helpers start a mock daemon with a
 * given profile and change that profile through the standard Properties Set call. Readings arrive
 * asynchronously, so each test spins the ManualMainQueue through test::eventually until the
 * expected state holds. The last test shows that a missing or silent bus neither blocks
 * construction nor turns low-power mode on, and that it yields a single log line.
 */
#include "platform/linux/power/power_bus_monitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "support/dbus/dbus_mock.h"
#include "support/dbus/dbus_test_bus.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/manual_main_queue.h"

using namespace bv;

namespace {

constexpr const char* kProfiles = "net.hadess.PowerProfiles";
constexpr const char* kProfilesPath = "/net/hadess/PowerProfiles";

// A null reply, from a failed call, is skipped; the caller checks the effect through the monitor
// instead.
void setActiveProfile(const std::string& address, const char* profile) {
  GVariant* reply = test::callOnBus(address, kProfiles, kProfilesPath, "org.freedesktop.DBus.Properties", "Set",
                                    g_variant_new("(ssv)", kProfiles, "ActiveProfile", g_variant_new_string(profile)));
  if (reply) g_variant_unref(reply);
}

// For power-saver the template argument becomes {"ActiveProfile": "power-saver"}. The service is
// held in a unique_ptr so that a test can reset it and make the daemon vanish.
std::unique_ptr<test::DBusMockService> startProfiles(const test::DBusTestBus& bus, const char* profile) {
  return std::make_unique<test::DBusMockService>(
      bus, kProfiles,
      test::DBusMockService::templateArguments("power_profiles_daemon",
                                               std::string(R"({"ActiveProfile": ")") + profile + "\"}"));
}

class PowerBus : public testing::Test {
 protected:
  test::DBusTestBus bus;
  ManualMainQueue queue;
  int changes = 0;
};

}  // namespace

TEST_F(PowerBus, LowPowerModeFollowsThePowerSaverProfile) {
  PowerBusMonitor monitor(queue, bus.address());
  auto watch = monitor.watch([&] { ++changes; });
  EXPECT_FALSE(monitor.lowPowerMode()) << "no daemon";

  auto daemon = startProfiles(bus, "power-saver");
  ASSERT_TRUE(daemon->ready()) << bus.log();
  // The watch hears of it after the reading changed.
  ASSERT_TRUE(test::eventually(queue, [&] { return monitor.lowPowerMode() && changes > 0; })) << bus.log();

  // Reset so that the next check needs a fresh notification, not the one left from the daemon's
  // start.
  changes = 0;
  setActiveProfile(bus.address(), "balanced");
  ASSERT_TRUE(test::eventually(queue, [&] { return !monitor.lowPowerMode() && changes > 0; }));

  setActiveProfile(bus.address(), "power-saver");
  ASSERT_TRUE(test::eventually(queue, [&] { return monitor.lowPowerMode(); }));

  // The daemon goes away: nothing says power saver any more.
  daemon.reset();
  ASSERT_TRUE(test::eventually(queue, [&] { return !monitor.lowPowerMode(); }));
}

TEST_F(PowerBus, ADaemonAlreadyRunningIsReadAtOnce) {
  auto daemon = startProfiles(bus, "power-saver");
  ASSERT_TRUE(daemon->ready()) << bus.log();
  PowerBusMonitor monitor(queue, bus.address());
  EXPECT_TRUE(test::eventually(queue, [&] { return monitor.lowPowerMode(); }));
}

TEST_F(PowerBus, UPowerChangesGoToTheirOwnCallback) {
  test::DBusMockService upower(bus, "org.freedesktop.UPower", test::DBusMockService::templateArguments("upower"));
  ASSERT_TRUE(upower.ready()) << bus.log();
  // Atomic, so reading it in the loop stays well-defined if the callback runs on the monitor's
  // thread.
  std::atomic<int> upowerChanges = 0;
  PowerBusMonitor monitor(queue, bus.address(), [&] { ++upowerChanges; });
  // Devices are added until one is heard: the monitor subscribes on its own thread.
  int added = 0;
  EXPECT_TRUE(test::eventually(queue, [&] {
    GVariant* reply =
        test::callOnBus(bus.address(), "org.freedesktop.UPower", "/org/freedesktop/UPower", "org.freedesktop.DBus.Mock",
                        "AddAC", g_variant_new("(ss)", ("mock_AC_" + std::to_string(++added)).c_str(), "Mock AC"));
    if (reply) g_variant_unref(reply);
    return upowerChanges > 0;
  }));
  EXPECT_FALSE(monitor.lowPowerMode());
}

// A bus that is missing, or slow to answer, holds up neither the monitor's
// maker (the main thread) nor anything else: low-power mode reads off, and
// the failure is logged once when it comes.
TEST(PowerBusAbsent, WithoutABusLowPowerModeIsOffAndTheFailureIsLoggedOnce) {
  for (const bool slow : {false, true}) {
    SCOPED_TRACE(slow ? "a bus that never answers, then hangs up" : "no bus");
    test::TempDir temp;
    test::SilentBus silent;
    ManualMainQueue queue;
    test::CapturedLog logged;
    // The silent bus accepts the connection but never answers; the other address is a path where
    // nothing listens.
    PowerBusMonitor monitor(queue, slow ? silent.address() : "unix:path=" + (temp.path() / "no-bus").string());
    EXPECT_FALSE(monitor.lowPowerMode());
    auto watch = monitor.watch([] {});
    if (slow) {
      EXPECT_TRUE(logged.messages("brivanta-platform").empty()) << "still waiting for the bus";
      silent.hangUp();
    }
    ASSERT_TRUE(test::eventually(queue, [&] { return !logged.messages("brivanta-platform").empty(); }));
    const auto said = logged.messages("brivanta-platform");
    ASSERT_EQ(said.size(), 1u) << logged.text();
    // rfind at position 0 can only match a prefix, so the line must start with this text.
    EXPECT_EQ(said.front().rfind("no system bus (", 0), 0u) << said.front();
    EXPECT_FALSE(monitor.lowPowerMode());
  }
}
