/*
 * Tests LogindIdleInhibitor, and the keep-awake controller built on it, against a mock logind on a
 * private D-Bus. The helpers ask the mock for its inhibitor list through ListInhibitors and poll
 * it, because a released inhibitor disappears only after the mock notices its closed descriptor.
 * The tests cover creating and releasing handles, release when the object ends, refusal when
 * logind or the bus is missing, and the controller taking and dropping its idle inhibitor as its
 * mode changes.
 */
#include "platform/linux/power/logind_idle_inhibitor.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/dbus_mock.h"
#include "platform/linux/power/keep_awake_platform.h"
#include "runner/keep_awake_setting.h"

using namespace bv;
using namespace std::chrono_literals;

namespace {

using Inhibitor = std::tuple<std::string, std::string, std::string, std::string>;

// What logind (the mock) holds now: what, who, why, mode.
std::vector<Inhibitor> inhibitors(const std::string& address) {
  std::vector<Inhibitor> out;
  GVariant* reply = test::callOnBus(address, "org.freedesktop.login1", "/org/freedesktop/login1",
                                    "org.freedesktop.login1.Manager", "ListInhibitors", nullptr);
  // A failed call gives an empty list, which the polling below cannot tell apart from having no
  // inhibitors.
  if (!reply) return out;
  GVariantIter* iter = nullptr;
  // Each entry is what, who, why, mode, uid and pid; the two numbers are read and then dropped.
  g_variant_get(reply, "(a(ssssuu))", &iter);
  const gchar *what, *who, *why, *mode;
  guint32 uid, pid;
  while (g_variant_iter_next(iter, "(&s&s&s&suu)", &what, &who, &why, &mode, &uid, &pid)) {
    // The &s strings point into reply, so they are copied into std::string here, before the reply
    // is freed below.
    out.emplace_back(what, who, why, mode);
  }
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  return out;
}

// The mock notices a closed descriptor a moment later.
bool waitForInhibitors(const std::string& address, std::size_t count) {
  // Polls every 20 ms for up to 10 s, and returns false if the count has not been reached by then.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (inhibitors(address).size() != count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

class Logind : public testing::Test {
 protected:
  // Stops the test at once if the mock never came up, giving the bus log as the reason.
  void SetUp() override { ASSERT_TRUE(logind.ready()) << bus.log(); }

  test::DBusTestBus bus;
  test::DBusMockService logind{bus, "org.freedesktop.login1", test::DBusMockService::templateArguments("logind")};
};

}  // namespace

TEST_F(Logind, AnIdleInhibitorIsHeldUntilReleased) {
  LogindIdleInhibitor inhibitor(bus.address());
  // The mock records who as Brivanta and the given text as why, for an idle inhibitor in block
  // mode.
  const auto first = inhibitor.create("Brivanta keep-awake");
  ASSERT_NE(first, 0u) << inhibitor.lastFailure();
  EXPECT_EQ(inhibitors(bus.address()),
            (std::vector<Inhibitor>{{"idle", "Brivanta", "Brivanta keep-awake", "block"}}));
  const auto second = inhibitor.create("another");
  EXPECT_NE(second, first);
  EXPECT_EQ(inhibitor.held(), 2u);

  // Releasing the same handle a second time, and releasing a handle that was never given out, must
  // both be harmless.
  inhibitor.release(first);
  inhibitor.release(first);
  inhibitor.release(12345);
  // Only the second inhibitor remains once the mock has seen the first descriptor close.
  EXPECT_TRUE(waitForInhibitors(bus.address(), 1));
  EXPECT_EQ(std::get<2>(inhibitors(bus.address()).front()), "another");
}

TEST_F(Logind, ReleasedWhenTheInhibitorObjectEnds) {
  {
    // Nothing is released by hand here: leaving the scope must close the inhibitor the object
    // still holds.
    LogindIdleInhibitor inhibitor(bus.address());
    ASSERT_NE(inhibitor.create("Brivanta keep-awake"), 0u);
  }
  EXPECT_TRUE(waitForInhibitors(bus.address(), 0));
}

TEST(LogindAbsent, NotGrantedWithoutLogindOrWithoutABus) {
  test::DBusTestBus emptyBus;
  test::TempDir temp;
  // One bus has no logind and the other address has no socket behind it. Both must refuse with
  // handle 0, hold nothing and give a reason.
  for (const std::string& address : {emptyBus.address(), "unix:path=" + (temp.path() / "no-bus").string()}) {
    LogindIdleInhibitor inhibitor(address);
    EXPECT_EQ(inhibitor.create("Brivanta keep-awake"), 0u) << address;
    EXPECT_EQ(inhibitor.held(), 0u);
    EXPECT_FALSE(inhibitor.lastFailure().empty());
  }
}

TEST_F(Logind, KeepAwakeHoldsThroughLogindWhileTheRulesAllow) {
  ManualMainQueue queue;
  test::TempDir temp;
  Defaults defaults(temp.path() / "defaults.json");
  // Stored as always, so that only the power rules decide whether the inhibitor is held.
  storeKeepAwakeMode(defaults, KeepAwakeMode::always);
  // A desktop: no supplies, so AC power and no battery.
  LinuxPowerSource power(queue, {temp.path() / "supplies", bus.address(), 5});
  LogindIdleInhibitor inhibitor(bus.address());
  // The controller acts through the Linux platform glue, over the same power source, inhibitor and
  // defaults.
  KeepAwakeController keepAwake(queue, defaults, linuxKeepAwakePlatform(power, inhibitor, defaults));
  keepAwake.setRunnerActive(true);
  keepAwake.start();
  // With the runner active, mode set to always and the machine on AC power, starting takes one
  // inhibitor straight away.
  EXPECT_TRUE(keepAwake.assertionHeld().get());
  EXPECT_EQ(inhibitors(bus.address()).size(), 1u);

  keepAwake.setMode(KeepAwakeMode::off);
  // Switching off releases the inhibitor, updates the status line and stores off under the mode
  // key.
  EXPECT_TRUE(waitForInhibitors(bus.address(), 0));
  EXPECT_EQ(keepAwake.statusLine().get(), "Off — sleep settings stay as they are.");
  EXPECT_EQ(defaults.string(kKeepAwakeModeKey), "off");
}
