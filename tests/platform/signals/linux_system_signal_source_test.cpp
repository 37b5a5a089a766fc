/*
 * Tests LinuxSystemSignalSource against a mock logind on one private bus and a mock screen saver
 * on another. The fixture adds two sessions and emits sleep, lock, activity and screen saver
 * events through the mocks. The source turns the events that concern its own session into
 * SystemSignal values, which each watcher receives through the manual main queue. Further tests
 * show that the source holds a logind sleep delay while awake, releases it when the last kept
 * SleepHold copy ends or its time runs out, takes a new one on wake, and logs missing buses
 * without failing.
 */
#include "platform/linux/signals/linux_system_signal_source.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/dbus_mock.h"
#include "platform/linux/signals/logind_sleep_delay.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/manual_main_queue.h"

using namespace bv;
using Signals = std::vector<SystemSignal>;

namespace {

constexpr const char* kLogin = "org.freedesktop.login1";
constexpr const char* kMock = "org.freedesktop.DBus.Mock";

// Replies are not inspected; a null reply from a failed call is allowed and simply skipped.
void drop(GVariant* reply) {
  if (reply) g_variant_unref(reply);
}

// logind with two sessions on a "system" bus, a screen saver on a "session" bus.
class Desktop : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(logind.ready()) << systemBus.log();
    ASSERT_TRUE(screenSaver.ready()) << sessionBus.log();
    // Both sessions belong to uid 1000 on seat0, so only the session id tells them apart.
    for (const char* id : {"c1", "c2"}) {
      drop(test::callOnBus(systemBus.address(), kLogin, "/org/freedesktop/login1", kMock, "AddSession",
                           g_variant_new("(ssusb)", id, "seat0", 1000u, "someone", TRUE)));
    }
  }

  // Makes the mock emit the Manager's PrepareForSleep with the given flag: true maps to willSleep,
  // false to didWake.
  void prepareForSleep(bool sleeping) {
    drop(test::callOnBus(
        systemBus.address(), kLogin, "/org/freedesktop/login1", kMock, "EmitSignal",
        g_variant_new_parsed("('org.freedesktop.login1.Manager', 'PrepareForSleep', 'b', [<%b>])", sleeping)));
  }
  // Calls a session method such as Lock or Unlock on the given session's object.
  void session(const char* id, const char* method) {
    const std::string path = std::string("/org/freedesktop/login1/session/") + id;
    drop(test::callOnBus(systemBus.address(), kLogin, path.c_str(), "org.freedesktop.login1.Session", method, nullptr));
  }
  // Changes the session's Active property through the standard Properties interface.
  void setActive(const char* id, bool active) {
    const std::string path = std::string("/org/freedesktop/login1/session/") + id;
    drop(test::callOnBus(
        systemBus.address(), kLogin, path.c_str(), "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", "org.freedesktop.login1.Session", "Active", g_variant_new_boolean(active))));
  }
  // ActiveChanged goes out on the session bus; true maps to screenLocked and false to
  // screenUnlocked.
  void screenSaverActive(bool active) {
    drop(test::callOnBus(
        sessionBus.address(), "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", kMock, "EmitSignal",
        g_variant_new_parsed("('org.freedesktop.ScreenSaver', 'ActiveChanged', 'b', [<%b>])", active)));
  }

  // The source follows session c1; c2 is the foreign session it must ignore.
  LinuxSignalOptions options() const { return {systemBus.address(), sessionBus.address(), "c1"}; }

  std::vector<test::LogindInhibitor> inhibitors() const { return test::logindInhibitors(systemBus.address()); }
  // This is the one inhibitor the source should hold while awake: a sleep inhibitor in delay mode,
  // with the source's own reason.
  static test::LogindInhibitor sleepDelay() { return {"sleep", "Brivanta", LogindSleepDelay::kWhy, "delay"}; }

  // Waits for one more signal after those in `seen`.
  bool next(Signals& seen, std::size_t count) {
    // Returns false if the count is never reached. Callers pass one more than they had, so any new
    // signal satisfies it.
    return test::eventually(queue, [&] { return seen.size() >= count; });
  }

  test::DBusTestBus systemBus;
  test::DBusTestBus sessionBus;
  test::DBusMockService logind{systemBus, kLogin, test::DBusMockService::templateArguments("logind")};
  // This is a plain mock object with a name, path and interface, not a template, so it speaks only
  // when EmitSignal is called.
  test::DBusMockService screenSaver{
      sessionBus,
      "org.freedesktop.ScreenSaver",
      {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"}};
  // Callbacks wait here until the queue is run, which lets a test cancel a watch before its signal
  // is delivered.
  ManualMainQueue queue;
};

}  // namespace

TEST_F(Desktop, SleepSessionAndScreenLockArriveOnTheMainQueueInOrder) {
  LinuxSystemSignalSource source(queue, options());
  EXPECT_TRUE(source.followsSession());
  Signals seen;
  // This watcher does not copy the hold, so it never holds sleep back.
  auto watch = source.watch([&](SystemSignal signal, const SleepHold&) { seen.push_back(signal); });

  struct Step {
    std::function<void()> act;
    SystemSignal expected;
  };
  // Each step must bring a new signal whose latest value is the listed kind. Both logind Lock and
  // the screen saver map to screenLocked.
  const Step steps[] = {
      {[&] { prepareForSleep(true); }, SystemSignal::willSleep},
      {[&] { session("c1", "Lock"); }, SystemSignal::screenLocked},
      {[&] { session("c1", "Unlock"); }, SystemSignal::screenUnlocked},
      {[&] { setActive("c1", false); }, SystemSignal::sessionResignedActive},
      {[&] { setActive("c1", true); }, SystemSignal::sessionBecameActive},
      {[&] { screenSaverActive(true); }, SystemSignal::screenLocked},
      {[&] { screenSaverActive(false); }, SystemSignal::screenUnlocked},
      {[&] { prepareForSleep(false); }, SystemSignal::didWake},
  };
  for (const auto& step : steps) {
    const auto before = seen.size();
    step.act();
    // The loop stops at the first step whose signal never arrives, printing both bus logs.
    ASSERT_TRUE(next(seen, before + 1)) << systemBus.log() << sessionBus.log();
    // On failure the enum is printed as its number.
    EXPECT_EQ(seen.back(), step.expected) << static_cast<int>(step.expected);
  }
}

TEST_F(Desktop, AnotherSessionsLockAndActivityAreNotOurs) {
  LinuxSystemSignalSource source(queue, options());
  Signals seen;
  auto watch = source.watch([&](SystemSignal signal, const SleepHold&) { seen.push_back(signal); });
  // The foreign session locks and goes inactive; neither event may be reported.
  session("c2", "Lock");
  setActive("c2", false);
  // A signal of ours after them shows they were passed over, not late.
  session("c1", "Unlock");
  ASSERT_TRUE(next(seen, 1));
  // The list is compared whole, so either c2 event reaching the watcher would fail the test.
  EXPECT_EQ(seen, Signals{SystemSignal::screenUnlocked});
}

TEST_F(Desktop, EveryWatcherHearsAndAnEndedOneDoesNot) {
  LinuxSystemSignalSource source(queue, options());
  Signals first;
  Signals second;
  auto firstWatch = source.watch([&](SystemSignal signal, const SleepHold&) { first.push_back(signal); });
  auto secondWatch = source.watch([&](SystemSignal signal, const SleepHold&) { second.push_back(signal); });
  prepareForSleep(true);
  ASSERT_TRUE(next(second, 1));
  // By the time the second watcher has willSleep, the first must hold the same list.
  EXPECT_EQ(first, second);

  // Ended while the signal waits on the main queue: it is not called.
  prepareForSleep(false);
  // This wait does not run the queue; it only waits for didWake to be posted, so the queue has not
  // delivered it yet.
  ASSERT_TRUE(test::eventually([&] { return queue.pending() > 0; }));
  firstWatch.cancel();
  ASSERT_TRUE(next(second, 2));
  // The first list keeps only willSleep, while the second also received didWake.
  EXPECT_EQ(first, Signals{SystemSignal::willSleep});
}

TEST_F(Desktop, TheSleepWaitsForTheWatchersHoldAndTheWakeTakesANewOne) {
  LinuxSystemSignalSource source(queue, options());
  // Held while awake, so that logind waits once it announces a sleep.
  ASSERT_TRUE(test::waitForLogindInhibitors(systemBus.address(), 1)) << systemBus.log();
  // Exactly that one inhibitor is held, and no other.
  EXPECT_EQ(inhibitors(), std::vector{sleepDelay()});

  Signals seen;
  SleepHold kept;
  auto watch = source.watch([&](SystemSignal signal, const SleepHold& hold) {
    seen.push_back(signal);
    // Copying the hold out of the callback keeps the delay alive after the call returns.
    if (signal == SystemSignal::willSleep) kept = hold;
  });
  // A watcher that does not keep it holds nothing back.
  auto passing = source.watch([](SystemSignal, const SleepHold&) {});
  prepareForSleep(true);
  ASSERT_TRUE(next(seen, 1));
  // willSleep has reached both watchers, yet the kept copy still holds the delay.
  EXPECT_EQ(inhibitors(), std::vector{sleepDelay()});
  // The last copy let go: logind may sleep.
  kept = SleepHold();
  // The mock drops the inhibitor only once it notices the release, so this polls.
  EXPECT_TRUE(test::waitForLogindInhibitors(systemBus.address(), 0));

  prepareForSleep(false);
  ASSERT_TRUE(next(seen, 2));
  EXPECT_EQ(seen.back(), SystemSignal::didWake);
  // After didWake the source takes a fresh delay for the next sleep.
  ASSERT_TRUE(test::waitForLogindInhibitors(systemBus.address(), 1));
  EXPECT_EQ(inhibitors(), std::vector{sleepDelay()});
}

TEST_F(Desktop, AHoldThatIsKeptEndsWhenItsTimeIsUp) {
  LinuxSignalOptions timed = options();
  // A kept hold may last at most 0.2 s.
  timed.sleepHoldSeconds = 0.2;
  LinuxSystemSignalSource source(queue, timed);
  ASSERT_TRUE(test::waitForLogindInhibitors(systemBus.address(), 1)) << systemBus.log();
  Signals seen;
  SleepHold kept;
  auto watch = source.watch([&](SystemSignal signal, const SleepHold& hold) {
    seen.push_back(signal);
    // The copy is held for the rest of the test, so only the time limit can release the delay.
    kept = hold;
  });
  prepareForSleep(true);
  ASSERT_TRUE(next(seen, 1));
  // A report that never ends does not keep the computer awake.
  EXPECT_TRUE(test::waitForLogindInhibitors(systemBus.address(), 0));
}

TEST(DesktopAbsent, WithoutLogindTheScreenSaverStillSpeaks) {
  test::DBusTestBus emptySystemBus;
  test::DBusTestBus sessionBus;
  // This object sits at /ScreenSaver rather than the fixture's /org/freedesktop/ScreenSaver, and
  // its signal still gets through.
  test::DBusMockService screenSaver{sessionBus,
                                    "org.freedesktop.ScreenSaver",
                                    {"org.freedesktop.ScreenSaver", "/ScreenSaver", "org.freedesktop.ScreenSaver"}};
  ASSERT_TRUE(screenSaver.ready()) << sessionBus.log();
  ManualMainQueue queue;
  // The empty system bus has no logind, so with auto there is no session to follow.
  LinuxSystemSignalSource source(queue, {emptySystemBus.address(), sessionBus.address(), "auto"});
  EXPECT_FALSE(source.followsSession());
  Signals seen;
  auto watch = source.watch([&](SystemSignal signal, const SleepHold&) { seen.push_back(signal); });
  drop(test::callOnBus(sessionBus.address(), "org.freedesktop.ScreenSaver", "/ScreenSaver", kMock, "EmitSignal",
                       g_variant_new_parsed("('org.freedesktop.ScreenSaver', 'ActiveChanged', 'b', [<true>])")));
  // The screen saver alone still yields screenLocked.
  ASSERT_TRUE(test::eventually(queue, [&] { return !seen.empty(); }));
  EXPECT_EQ(seen, Signals{SystemSignal::screenLocked});
}

TEST(DesktopAbsent, NoBusesAtAllGiveNoSignalsAndNoFailure) {
  test::TempDir temp;
  ManualMainQueue queue;
  const std::string nowhere = "unix:path=" + (temp.path() / "no-bus").string();
  test::CapturedLog logged;
  LinuxSystemSignalSource source(queue, {nowhere, nowhere, "auto"});
  EXPECT_FALSE(source.followsSession());
  // Exactly two messages are logged in the platform domain, the system bus first, each beginning
  // with its bus and an opening parenthesis.
  EXPECT_THAT(logged.messages(log::domain::platform),
              testing::ElementsAre(testing::StartsWith("no system bus ("), testing::StartsWith("no session bus (")));
  // Any call here fails the test; draining the queue runs whatever was posted.
  auto watch = source.watch([](SystemSignal, const SleepHold&) { ADD_FAILURE() << "no bus, no signal"; });
  queue.drain();
}
