/*
 * Checks LogindIdleInhibitor against a mock logind on a private test bus. Each create takes an
 * idle inhibitor in block mode and returns a nonzero handle, and a release or the object's end
 * gives it back. Where no logind or no bus answers, create returns 0, keeps the reason in
 * lastFailure and logs it once. The last test joins the inhibitor with LinuxPowerSource and
 * Defaults in a KeepAwakeController, which holds an inhibitor while the mode allows and drops it
 * on off.
 */
#include "platform/linux/power/logind_idle_inhibitor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/power/keep_awake_platform.h"
#include "runner/keep_awake_setting.h"
#include "support/dbus/dbus_mock.h"
#include "support/log_capture.h"
#include "support/manual_main_queue.h"

using namespace bv;
using namespace std::chrono_literals;

namespace {

using Inhibitor = test::LogindInhibitor;
using test::logindInhibitors;
using test::waitForLogindInhibitors;

class Logind : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(logind.ready()) << bus.log(); }

  test::DBusTestBus bus;
  // Declared after bus, so the bus exists when the service starts on it and outlives the service
  // at teardown.
  test::DBusMockService logind{bus, "org.freedesktop.login1", test::DBusMockService::templateArguments("logind")};
};

}  // namespace

TEST_F(Logind, AnIdleInhibitorIsHeldUntilReleased) {
  LogindIdleInhibitor inhibitor(bus.address());
  const auto first = inhibitor.create("Brivanta keep-awake");
  ASSERT_NE(first, 0u) << inhibitor.lastFailure();
  EXPECT_EQ(logindInhibitors(bus.address()),
            (std::vector<Inhibitor>{{"idle", "Brivanta", "Brivanta keep-awake", "block"}}));
  const auto second = inhibitor.create("another");
  EXPECT_NE(second, first);
  EXPECT_EQ(inhibitor.held(), 2u);

  // A second release of the same handle, and a handle never given out (12345), must leave the
  // other inhibitor alone.
  inhibitor.release(first);
  inhibitor.release(first);
  inhibitor.release(12345);
  // The removal reaches logind asynchronously, so the count is awaited instead of read once.
  EXPECT_TRUE(waitForLogindInhibitors(bus.address(), 1));
  EXPECT_EQ(std::get<2>(logindInhibitors(bus.address()).front()), "another");
}

TEST_F(Logind, ReleasedWhenTheInhibitorObjectEnds) {
  {
    LogindIdleInhibitor inhibitor(bus.address());
    ASSERT_NE(inhibitor.create("Brivanta keep-awake"), 0u);
  }
  EXPECT_TRUE(waitForLogindInhibitors(bus.address(), 0));
}

TEST(LogindAbsent, NotGrantedWithoutLogindOrWithoutABus) {
  test::DBusTestBus emptyBus;
  test::TempDir temp;
  // Two ways to fail: a bus with no logind on it, and a socket path in a fresh folder that nothing
  // listens on.
  for (const std::string& address : {emptyBus.address(), "unix:path=" + (temp.path() / "no-bus").string()}) {
    test::CapturedLog logged;
    LogindIdleInhibitor inhibitor(address);
    EXPECT_EQ(inhibitor.create("Brivanta keep-awake"), 0u) << address;
    EXPECT_EQ(inhibitor.held(), 0u);
    EXPECT_FALSE(inhibitor.lastFailure().empty());
    // Asked again, the same failure is not said again.
    EXPECT_EQ(inhibitor.create("Brivanta keep-awake"), 0u);
    EXPECT_THAT(logged.messages(log::domain::platform),
                testing::ElementsAre(testing::StartsWith(inhibitor.lastFailure() + "; the computer may go idle")));
  }
}

TEST_F(Logind, KeepAwakeHoldsThroughLogindWhileTheRulesAllow) {
  ManualMainQueue queue;
  test::TempDir temp;
  Defaults defaults(temp.path() / "defaults.json");
  storeKeepAwakeMode(defaults, KeepAwakeMode::always);
  // A desktop: no supplies, so AC power and no battery.
  LinuxPowerSource power(queue, {temp.path() / "supplies", bus.address(), 5});
  LogindIdleInhibitor inhibitor(bus.address());
  KeepAwakeController keepAwake(queue, defaults, linuxKeepAwakePlatform(power, inhibitor, defaults));
  keepAwake.setRunnerActive(true);
  keepAwake.start();
  EXPECT_TRUE(keepAwake.assertionHeld().get());
  EXPECT_EQ(logindInhibitors(bus.address()).size(), 1u);

  keepAwake.setMode(KeepAwakeMode::off);
  EXPECT_TRUE(waitForLogindInhibitors(bus.address(), 0));
  EXPECT_EQ(keepAwake.statusLine().get(), "Off — sleep settings stay as they are.");
  EXPECT_EQ(defaults.string(kKeepAwakeModeKey), "off");
}
