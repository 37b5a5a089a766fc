/*
 * Tests the Linux system signal source against a mock logind on a private "system" bus and a mock
 * screen saver on a private "session" bus. Each test starts the source and then drives the mocks:
 * session methods, property sets and emitted signals. It registers watchers and drains a
 * ManualMainQueue until the expected SystemSignal values arrive, so delivery is checked on the
 * main queue and not on the source's thread. Sleep holds are checked by reading logind's inhibitor
 * list. HeldLogind stands in for logind where the test must choose when, or whether, GetSession is
 * answered.
 */
#include "platform/linux/signals/linux_system_signal_source.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux/glib/context_thread.h"
#include "platform/linux/signals/logind_sleep_delay.h"
#include "support/dbus/dbus_mock.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/manual_main_queue.h"

using namespace bv;
using Signals = std::vector<SystemSignal>;

namespace {

// The bus name both logind mocks claim, and the name the source's calls go to.
constexpr const char* kLogin = "org.freedesktop.login1";
// The interface on the mock services that takes the control calls AddSession and EmitSignal.
constexpr const char* kMock = "org.freedesktop.DBus.Mock";

// callOnBus hands back a reply or null; this releases the reply when there is one, so a failed
// call is passed over.
void drop(GVariant* reply) {
  if (reply) g_variant_unref(reply);
}

// The platform lines logged so far that start with `prefix`.
std::vector<std::string> linesStartingWith(const test::CapturedLog& logged, std::string_view prefix) {
  std::vector<std::string> lines;
  // Only the platform log domain is scanned.
  for (const auto& line : logged.messages(log::domain::platform)) {
    if (line.starts_with(prefix)) lines.push_back(line);
  }
  return lines;
}

// logind with two sessions on a "system" bus, a screen saver on a "session" bus.
class Desktop : public testing::Test {
 protected:
  // Both sessions are on seat0 for uid 1000 and marked active. The source follows c1 through
  // options(); c2 lets a test show that another session's events are ignored.
  void SetUp() override {
    ASSERT_TRUE(logind.ready()) << systemBus.log();
    ASSERT_TRUE(screenSaver.ready()) << sessionBus.log();
    for (const char* id : {"c1", "c2"}) {
      drop(test::callOnBus(systemBus.address(), kLogin, "/org/freedesktop/login1", kMock, "AddSession",
                           g_variant_new("(ssusb)", id, "seat0", 1000u, "someone", TRUE)));
    }
  }

  // true emits PrepareForSleep as logind does before a sleep; false emits it as it does on wake.
  void prepareForSleep(bool sleeping) {
    drop(test::callOnBus(
        systemBus.address(), kLogin, "/org/freedesktop/login1", kMock, "EmitSignal",
        g_variant_new_parsed("('org.freedesktop.login1.Manager', 'PrepareForSleep', 'b', [<%b>])", sleeping)));
  }
  // Calls Lock or Unlock on the session's own object; the tests expect these to reach watchers as
  // screenLocked or screenUnlocked.
  void session(const char* id, const char* method) {
    const std::string path = std::string("/org/freedesktop/login1/session/") + id;
    drop(test::callOnBus(systemBus.address(), kLogin, path.c_str(), "org.freedesktop.login1.Session", method, nullptr));
  }
  // Changes the session's Active property through Properties.Set; the tests expect
  // sessionResignedActive for false and sessionBecameActive for true.
  void setActive(const char* id, bool active) {
    const std::string path = std::string("/org/freedesktop/login1/session/") + id;
    drop(test::callOnBus(
        systemBus.address(), kLogin, path.c_str(), "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", "org.freedesktop.login1.Session", "Active", g_variant_new_boolean(active))));
  }
  // The screen saver's ActiveChanged on the session bus, which the tests map to screenLocked for
  // true and screenUnlocked for false.
  void screenSaverActive(bool active) {
    drop(test::callOnBus(
        sessionBus.address(), "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", kMock, "EmitSignal",
        g_variant_new_parsed("('org.freedesktop.ScreenSaver', 'ActiveChanged', 'b', [<%b>])", active)));
  }

  // System bus, session bus, then the session id to follow; the DesktopAbsent and SlowLogind tests
  // pass "auto" or "c1" directly.
  LinuxSignalOptions options() const { return {systemBus.address(), sessionBus.address(), "c1"}; }

  // The source listens from a thread of its own: once it follows logind's
  // session, every signal of both buses is followed.
  static bool listening(const LinuxSystemSignalSource& source) {
    return test::eventually([&] { return source.followsSession(); });
  }

  std::vector<test::LogindInhibitor> inhibitors() const { return test::logindInhibitors(systemBus.address()); }
  // The inhibitor the source is expected to hold: what "sleep", mode "delay", with its reason
  // taken from LogindSleepDelay::kWhy.
  static test::LogindInhibitor sleepDelay() { return {"sleep", "Brivanta", LogindSleepDelay::kWhy, "delay"}; }

  // Waits for one more signal after those in `seen`.
  bool next(Signals& seen, std::size_t count) {
    // Drains the queue while waiting, because watcher callbacks only run when the queue is
    // drained.
    return test::eventually(queue, [&] { return seen.size() >= count; });
  }

  test::DBusTestBus systemBus;
  test::DBusTestBus sessionBus;
  // dbusmock's logind template, which gives the Manager and Session objects the helpers above
  // call.
  test::DBusMockService logind{systemBus, kLogin, test::DBusMockService::templateArguments("logind")};
  test::DBusMockService screenSaver{
      sessionBus,
      "org.freedesktop.ScreenSaver",
      {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"}};
  // Nothing reaches a watcher until the test drains this queue.
  ManualMainQueue queue;
};

}  // namespace

TEST_F(Desktop, SleepSessionAndScreenLockArriveOnTheMainQueueInOrder) {
  LinuxSystemSignalSource source(queue, options());
  source.start();
  ASSERT_TRUE(listening(source));
  Signals seen;
  // The watch handle is kept in a variable for the whole test, so the callback stays registered.
  auto watch = source.watch([&](SystemSignal signal, const SleepHold&) { seen.push_back(signal); });

  struct Step {
    std::function<void()> act;
    SystemSignal expected;
  };
  // Each step must add exactly one signal, and that signal must be the expected one, so the order
  // is checked step by step. A logind Lock and a screen saver activation both map to screenLocked.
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
    ASSERT_TRUE(next(seen, before + 1)) << systemBus.log() << sessionBus.log();
    EXPECT_EQ(seen.back(), step.expected) << static_cast<int>(step.expected);
  }
}

TEST_F(Desktop, AnotherSessionsLockAndActivityAreNotOurs) {
  LinuxSystemSignalSource source(queue, options());
  source.start();
  ASSERT_TRUE(listening(source));
  Signals seen;
  auto watch = source.watch([&](SystemSignal signal, const SleepHold&) { seen.push_back(signal); });
  session("c2", "Lock");
  setActive("c2", false);
  // A signal of ours after them shows they were passed over, not late.
  session("c1", "Unlock");
  // Waiting for exactly one signal: if c2's events were counted, seen would start with them and
  // the equality below would fail.
  ASSERT_TRUE(next(seen, 1));
  EXPECT_EQ(seen, Signals{SystemSignal::screenUnlocked});
}

TEST_F(Desktop, EveryWatcherHearsAndAnEndedOneDoesNot) {
  LinuxSystemSignalSource source(queue, options());
  source.start();
  ASSERT_TRUE(listening(source));
  Signals first;
  Signals second;
  auto firstWatch = source.watch([&](SystemSignal signal, const SleepHold&) { first.push_back(signal); });
  auto secondWatch = source.watch([&](SystemSignal signal, const SleepHold&) { second.push_back(signal); });
  prepareForSleep(true);
  // Waits on the later watcher; once it has heard, the earlier one must already hold the same
  // signal.
  ASSERT_TRUE(next(second, 1));
  EXPECT_EQ(first, second);

  // Ended while the signal waits on the main queue: it is not called.
  prepareForSleep(false);
  // The wake is queued but not yet delivered, so the cancel lands between its arrival and its
  // dispatch.
  ASSERT_TRUE(test::eventually([&] { return queue.pending() > 0; }));
  firstWatch.cancel();
  ASSERT_TRUE(next(second, 2));
  EXPECT_EQ(first, Signals{SystemSignal::willSleep});
}

TEST_F(Desktop, TheSleepWaitsForTheWatchersHoldAndTheWakeTakesANewOne) {
  LinuxSystemSignalSource source(queue, options());
  // The app starts it after its window's first frame: nothing is held before.
  EXPECT_TRUE(inhibitors().empty());
  EXPECT_FALSE(source.followsSession());
  source.start();
  ASSERT_TRUE(listening(source));
  // Held while awake, so that logind waits once it announces a sleep.
  ASSERT_TRUE(test::waitForLogindInhibitors(systemBus.address(), 1)) << systemBus.log();
  EXPECT_EQ(inhibitors(), std::vector{sleepDelay()});

  Signals seen;
  // Copying the hold inside the callback is what keeps logind's delay inhibitor taken after the
  // callback returns.
  SleepHold kept;
  auto watch = source.watch([&](SystemSignal signal, const SleepHold& hold) {
    seen.push_back(signal);
    if (signal == SystemSignal::willSleep) kept = hold;
  });
  // A watcher that does not keep it holds nothing back.
  auto passing = source.watch([](SystemSignal, const SleepHold&) {});
  prepareForSleep(true);
  ASSERT_TRUE(next(seen, 1));
  // Still one inhibitor after willSleep was delivered, because `kept` holds a copy.
  EXPECT_EQ(inhibitors(), std::vector{sleepDelay()});
  // The last copy let go: logind may sleep.
  kept = SleepHold();
  EXPECT_TRUE(test::waitForLogindInhibitors(systemBus.address(), 0));

  prepareForSleep(false);
  ASSERT_TRUE(next(seen, 2));
  EXPECT_EQ(seen.back(), SystemSignal::didWake);
  // After didWake a fresh delay inhibitor is taken, so the next sleep waits again.
  ASSERT_TRUE(test::waitForLogindInhibitors(systemBus.address(), 1));
  EXPECT_EQ(inhibitors(), std::vector{sleepDelay()});
}

TEST_F(Desktop, AHoldThatIsKeptEndsWhenItsTimeIsUp) {
  LinuxSignalOptions timed = options();
  // A 0.2-second limit. The watcher below keeps the hold forever, yet the inhibitor list must
  // still drop to zero.
  timed.sleepHoldSeconds = 0.2;
  LinuxSystemSignalSource source(queue, timed);
  source.start();
  ASSERT_TRUE(listening(source));
  ASSERT_TRUE(test::waitForLogindInhibitors(systemBus.address(), 1)) << systemBus.log();
  Signals seen;
  SleepHold kept;
  auto watch = source.watch([&](SystemSignal signal, const SleepHold& hold) {
    seen.push_back(signal);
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
  // The screen saver is served at "/ScreenSaver", not at the path used in Desktop, and the source
  // is still expected to hear it.
  test::DBusMockService screenSaver{sessionBus,
                                    "org.freedesktop.ScreenSaver",
                                    {"org.freedesktop.ScreenSaver", "/ScreenSaver", "org.freedesktop.ScreenSaver"}};
  ASSERT_TRUE(screenSaver.ready()) << sessionBus.log();
  ManualMainQueue queue;
  test::CapturedLog logged;
  LinuxSystemSignalSource source(queue, {emptySystemBus.address(), sessionBus.address(), "auto"});
  source.start();
  // Said once, after the screen saver is followed.
  const auto refusal = [&] { return linesStartingWith(logged, "logind does not give the session \"auto\" ("); };
  ASSERT_TRUE(test::eventually([&] { return !refusal().empty(); }));
  // Exactly one refusal line, whatever the polling above did.
  EXPECT_EQ(refusal().size(), 1u);
  EXPECT_FALSE(source.followsSession());
  Signals seen;
  auto watch = source.watch([&](SystemSignal signal, const SleepHold&) { seen.push_back(signal); });
  drop(test::callOnBus(sessionBus.address(), "org.freedesktop.ScreenSaver", "/ScreenSaver", kMock, "EmitSignal",
                       g_variant_new_parsed("('org.freedesktop.ScreenSaver', 'ActiveChanged', 'b', [<true>])")));
  ASSERT_TRUE(test::eventually(queue, [&] { return !seen.empty(); }));
  EXPECT_EQ(seen, Signals{SystemSignal::screenLocked});
}

TEST(DesktopAbsent, NoBusesAtAllGiveNoSignalsAndNoFailure) {
  test::TempDir temp;
  ManualMainQueue queue;
  // A socket path inside an empty temporary directory, so connecting to either bus fails.
  const std::string nowhere = "unix:path=" + (temp.path() / "no-bus").string();
  test::CapturedLog logged;
  LinuxSystemSignalSource source(queue, {nowhere, nowhere, "auto"});
  source.start();
  ASSERT_TRUE(test::eventually([&] { return logged.messages(log::domain::platform).size() >= 2; }));
  EXPECT_FALSE(source.followsSession());
  // The system bus failure is logged before the session bus failure, and nothing else is logged.
  EXPECT_THAT(logged.messages(log::domain::platform),
              testing::ElementsAre(testing::StartsWith("no system bus ("), testing::StartsWith("no session bus (")));
  auto watch = source.watch([](SystemSignal, const SleepHold&) { ADD_FAILURE() << "no bus, no signal"; });
  // Anything queued runs here; a delivered signal would trip the watcher's failure.
  queue.drain();
}

namespace {

// logind as far as the source asks it at start: GetSession is answered only
// when the test says; every other call fails.
class HeldLogind {
 public:
  // Everything runs on a thread with its own main context, so calls to this object are dispatched
  // there while the test thread blocks in invoke. The RequestName flag 4 is the D-Bus do-not-queue
  // flag, and the reply is only released.
  explicit HeldLogind(const std::string& address) {
    thread_.invoke([&] {
      bus_ = test::connectToBus(address);
      if (!bus_) return;
      static const GDBusInterfaceVTable vtable{onCall, nullptr, nullptr, {}};
      g_dbus_connection_register_object(bus_, kLoginPath, info_->interfaces[0], &vtable, this, nullptr, nullptr);
      drop(g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                       "RequestName", g_variant_new("(su)", kLogin, 4u), nullptr,
                                       G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    });
  }
  ~HeldLogind() {
    thread_.invoke([&] {
      // A GetSession still held when the test ends is answered with an error before the connection
      // closes.
      if (held_) g_dbus_method_invocation_return_dbus_error(held_, "org.freedesktop.DBus.Error.Failed", "ended");
      if (bus_) {
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
      }
    });
    // Freed last, after the thread has finished with the registered object that uses its
    // interface.
    g_dbus_node_info_unref(info_);
  }

  bool asked() {
    bool held = false;
    // held_ is only read and written on the bus thread, so the check runs there.
    thread_.invoke([&] { held = held_ != nullptr; });
    return held;
  }
  void answer(const std::string& path) {
    thread_.invoke([&] {
      // std::exchange clears held_, so a later GetSession can be held again. This needs a held
      // call, that is asked() true.
      g_dbus_method_invocation_return_value(std::exchange(held_, nullptr), g_variant_new("(o)", path.c_str()));
    });
  }
  void refuse() {
    thread_.invoke([&] {
      g_dbus_method_invocation_return_dbus_error(std::exchange(held_, nullptr), "org.freedesktop.login1.NoSuchSession",
                                                 "No session for this process");
    });
  }

 private:
  static constexpr const char* kLoginPath = "/org/freedesktop/login1";

  static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                     GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<HeldLogind*>(data);
    // Only one GetSession is held at a time. Any other call, including Inhibit or a second
    // GetSession, is refused with NotSupported and the method's name as its message.
    if (g_str_equal(method, "GetSession") && !self->held_) {
      self->held_ = invocation;
      return;
    }
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported", method);
  }

  // interfaces[0] is the Manager interface registered above. Inhibit is declared so that its call
  // reaches onCall and is refused there.
  GDBusNodeInfo* info_ = g_dbus_node_info_new_for_xml(
      "<node><interface name='org.freedesktop.login1.Manager'>"
      "<method name='GetSession'><arg type='s' direction='in'/><arg type='o' direction='out'/></method>"
      "<method name='Inhibit'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='h' direction='out'/></method>"
      "</interface></node>",
      nullptr);
  glib::ContextThread thread_{"test-bus"};
  GDBusConnection* bus_ = nullptr;
  GDBusMethodInvocation* held_ = nullptr;
};

}  // namespace

// Making the source never waits for logind: it asks for the session while
// the caller goes on, follows it once logind answers, and without an answer
// says so once and still hears the screen saver.
TEST(SlowLogind, TheSessionIsFollowedWhenLogindAnswersAndARefusalLeavesTheRest) {
  // The same setup runs twice: once with logind answering GetSession and once with it refusing.
  for (const bool answered : {true, false}) {
    SCOPED_TRACE(answered ? "answered" : "refused");
    test::DBusTestBus systemBus;
    test::DBusTestBus sessionBus;
    test::DBusMockService screenSaver{
        sessionBus,
        "org.freedesktop.ScreenSaver",
        {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"}};
    ASSERT_TRUE(screenSaver.ready()) << sessionBus.log();
    HeldLogind logind(systemBus.address());
    ManualMainQueue queue;
    test::CapturedLog logged;
    LinuxSystemSignalSource source(queue, {systemBus.address(), sessionBus.address(), "c1"});
    source.start();
    // Still unanswered when making the source has returned.
    ASSERT_TRUE(test::eventually([&] { return logind.asked(); }));
    EXPECT_FALSE(source.followsSession());
    if (answered) {
      logind.answer("/org/freedesktop/login1/session/c1");
      EXPECT_TRUE(test::eventually([&] { return source.followsSession(); }));
      // The answered case ends once the session is followed. The refused case below also checks
      // the log and the screen saver.
      continue;
    }
    logind.refuse();
    const auto refusal = [&] { return linesStartingWith(logged, "logind does not give the session \"c1\""); };
    ASSERT_TRUE(test::eventually([&] { return !refusal().empty(); }));
    // The refusal is logged once and carries logind's own error message.
    EXPECT_THAT(refusal(), testing::ElementsAre(testing::HasSubstr("No session for this process")));
    EXPECT_FALSE(source.followsSession());
    Signals seen;
    auto watch = source.watch([&](SystemSignal signal, const SleepHold&) { seen.push_back(signal); });
    drop(test::callOnBus(sessionBus.address(), "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", kMock,
                         "EmitSignal",
                         g_variant_new_parsed("('org.freedesktop.ScreenSaver', 'ActiveChanged', 'b', [<true>])")));
    ASSERT_TRUE(test::eventually(queue, [&] { return !seen.empty(); }));
    EXPECT_EQ(seen, Signals{SystemSignal::screenLocked});
  }
}
