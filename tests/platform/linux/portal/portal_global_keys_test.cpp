#include "platform/linux/portal/portal_global_keys.h"

#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "computeruse/computer_use_hud_model.h"
#include "computeruse/fake_backend.h"
#include "platform/linux/portal/portal_desktop.h"
#include "quickcapture/quick_capture_controller.h"
#include "support/fake_clock.h"
#include "support/gtk/main_loop.h"
#include "support/log_capture.h"
#include "support/manual_background_work.h"
#include "support/manual_main_queue.h"
#include "support/temp_dir.h"

using namespace bv;
using Phase = HotKeyStatus::Phase;

namespace {

constexpr const char* kQuickCapture = PortalGlobalHotKey::kShortcutId;
constexpr const char* kKillSwitch = PortalKillSwitch::kShortcutId;

class FakePanel final : public QuickCapturePanel {
 public:
  explicit FakePanel(bool& visible) : visible_(visible) {}
  void show() override { visible_ = true; }
  void hide(bool) override { visible_ = false; }
  bool isVisible() const override { return visible_; }
  std::optional<std::string> noteLeft() const override { return std::nullopt; }

 private:
  bool& visible_;
};

// What the log holds beyond debug records.
std::vector<test::LogRecord> logged(const test::CapturedLog& log) {
  std::vector<test::LogRecord> out;
  for (auto& record : log.records()) {
    if (record.level != log::Level::debug) out.push_back(std::move(record));
  }
  return out;
}

GlobalShortcutsPortal::Options onBus(const std::string& address,
                                     std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  GlobalShortcutsPortal::Options options;
  options.busAddress = address;
  options.appId = "com.brivanta.mac";
  options.answerLimit = limit;
  return options;
}

// The app's side: quick capture on the shortcut the portal binds, on the
// test's thread, whose GLib main context carries the portal's answers.
class Shortcut : public testing::Test {
 protected:
  void start(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    ASSERT_TRUE(desktop.ready()) << desktop.log();
    portal = std::make_unique<GlobalShortcutsPortal>(onBus(desktop.address(), limit));
    hotKey = std::make_unique<PortalGlobalHotKey>(*portal);
    controller = QuickCaptureController::create(queue, defaults, dir.path() / "outbox.json", *hotKey);
    controller->setPanelFactory([this](QuickCaptureController&) { return std::make_unique<FakePanel>(panelShown); });
    controller->attach({});
  }

  // Runs both the GLib main context and the app's queue until `holds`.
  ::testing::AssertionResult until(const std::function<bool()>& holds, std::string_view what = "the desktop's answer") {
    return test::runMainLoopUntil(
        [&] {
          queue.drain();
          return holds();
        },
        what);
  }
  Phase phase() const { return controller->hotKeyStatus().get().phase; }

  test::PortalDesktop desktop;
  test::TempDir dir;
  ManualMainQueue queue;
  Defaults defaults{dir.path() / "defaults.json"};
  std::unique_ptr<GlobalShortcutsPortal> portal;
  std::unique_ptr<PortalGlobalHotKey> hotKey;
  std::shared_ptr<QuickCaptureController> controller;
  bool panelShown = false;
};

}  // namespace

// Bound with the key it prefers, named as the desktop names it; each press
// the desktop reports opens or hides the panel; the switch unbinds it.
TEST_F(Shortcut, BindsShowsTheAssignedKeyTogglesThePanelAndUnbinds) {
  start();
  EXPECT_EQ(phase(), Phase::waiting);
  EXPECT_EQ(controller->hotKeyProblem().get(), QuickCaptureController::kWaitingForDesktop);
  ASSERT_TRUE(until([&] { return phase() == Phase::held; })) << desktop.log();
  EXPECT_TRUE(controller->hotKeyActive().get());
  EXPECT_EQ(controller->hotKeyStatus().get().label, "LOGO+SHIFT+period") << "the preferred key, as the desktop took it";
  EXPECT_THAT(desktop.sessions(),
              testing::ElementsAre(testing::Pair(testing::_, std::vector<std::string>{kQuickCapture})));

  for (const bool shown : {true, false}) {
    EXPECT_EQ(desktop.activate(kQuickCapture), 1u);
    EXPECT_TRUE(until([&] { return panelShown == shown; })) << "shown: " << shown;
  }

  // The user gives it another key in the desktop's settings.
  desktop.changeTrigger(kQuickCapture, "Ctrl+Alt+Q");
  EXPECT_TRUE(until([&] { return controller->hotKeyStatus().get().label == "Ctrl+Alt+Q"; }));

  controller->setHotKeyEnabled(false);
  EXPECT_EQ(phase(), Phase::off);
  EXPECT_TRUE(until([&] { return desktop.sessions().empty() && desktop.closedSessions().size() == 1; }));
  EXPECT_EQ(desktop.activate(kQuickCapture), 0u);

  // On again: a new session, with the key the desktop now assigns.
  desktop.assignTrigger("Shift+Super+Period");
  controller->setHotKeyEnabled(true);
  ASSERT_TRUE(until([&] { return phase() == Phase::held; }));
  EXPECT_EQ(controller->hotKeyStatus().get().label, "Shift+Super+Period");
  EXPECT_EQ(desktop.sessions().size(), 1u);
}

// Turned off while the desktop is still making the session: the session is
// closed once made, none is left bound.
TEST_F(Shortcut, ASessionSwitchedOffWhileMadeIsClosedOnceMade) {
  ASSERT_TRUE(desktop.ready()) << desktop.log();
  desktop.holdAnswers(true);
  start();
  ASSERT_TRUE(until([&] { return desktop.sessions().size() == 1; })) << desktop.log();
  controller->setHotKeyEnabled(false);
  desktop.holdAnswers(false);
  EXPECT_TRUE(until([&] { return desktop.closedSessions().size() == 1; })) << desktop.log();
  EXPECT_TRUE(desktop.sessions().empty());
  EXPECT_EQ(phase(), Phase::off);
}

// A desktop that never answers: the wait ends, logged once, with the way
// that works everywhere offered in its place; switching off ends it too.
TEST_F(Shortcut, ADesktopThatDoesNotAnswerIsGivenUpOnceAndSaidSo) {
  ASSERT_TRUE(desktop.ready()) << desktop.log();
  desktop.holdAnswers(true);
  test::CapturedLog log;
  start(std::chrono::milliseconds(300));
  ASSERT_TRUE(until([&] { return phase() == Phase::notHeld; }));
  EXPECT_EQ(controller->hotKeyProblem().get(), "The desktop's shortcut service did not answer.");
  const auto records = logged(log);
  ASSERT_EQ(records.size(), 1u) << log.text();
  EXPECT_THAT(records[0].message, testing::HasSubstr("did not answer CreateSession within 300 ms"));
}

// A bind the app stops waiting for, or that fails, leaves no session on
// the portal, and switching on again makes exactly one; a bind that gives
// no key is held with the way to assign one, and the command in its place.
TEST_F(Shortcut, ABindWithoutAKeyLateOrFailedLeavesOneSessionAtMost) {
  struct Case {
    const char* name;
    std::function<void(test::PortalDesktop&)> desktopActs;
    std::string problem;
    bool closedOnPortal;
  };
  const Case cases[] = {
      {"binds no key", [](test::PortalDesktop& d) { d.bindNothing(true); }, QuickCaptureController::kNoKeyAssigned,
       false},
      {"answers after the limit", [](test::PortalDesktop& d) { d.holdAnswersTo("BindShortcuts"); },
       "The desktop's shortcut service did not answer.", true},
      {"fails the bind", [](test::PortalDesktop& d) { d.failBinds(true); }, "The desktop did not bind the shortcut.",
       true},
  };
  ASSERT_TRUE(desktop.ready()) << desktop.log();
  start(std::chrono::milliseconds(500));
  ASSERT_TRUE(until([&] { return phase() == Phase::held; })) << desktop.log();
  std::size_t closed = 0;
  bool open = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    controller->setHotKeyEnabled(false);
    if (open) ++closed;
    ASSERT_TRUE(until([&] { return desktop.closedSessions().size() == closed; }, "the last session is closed"));
    c.desktopActs(desktop);
    controller->setHotKeyEnabled(true);
    ASSERT_TRUE(until([&] { return phase() == Phase::notHeld; })) << desktop.log();
    EXPECT_EQ(controller->hotKeyProblem().get(), c.problem);
    EXPECT_EQ(controller->hotKeyStatus().get().label, "") << "no key is named where none works";
    open = !c.closedOnPortal;
    if (c.closedOnPortal) {
      ++closed;
      EXPECT_TRUE(until([&] { return desktop.sessions().empty() && desktop.closedSessions().size() == closed; },
                        "the session is closed on the portal"))
          << desktop.log();
    } else {
      EXPECT_EQ(desktop.sessions().size(), 1u) << "held, for the user to assign a key";
    }
    desktop.bindNothing(false);
    desktop.failBinds(false);
    desktop.holdAnswers(false);
  }
  // On again: one session, with its key.
  controller->setHotKeyEnabled(false);
  controller->setHotKeyEnabled(true);
  ASSERT_TRUE(until([&] { return phase() == Phase::held; })) << desktop.log();
  EXPECT_TRUE(until([&] { return desktop.sessions().size() == 1; })) << desktop.log();
}

// Without a backend, or without a portal at all: the one sentence, logged
// once as expected, never as a warning.
TEST(NoShortcutPortal, SettingsSayWhyAndLogOnceWithoutAWarning) {
  for (const bool frontend : {true, false}) {
    SCOPED_TRACE(frontend ? "frontend without backend" : "no portal on the bus");
    std::optional<test::PortalDesktop> desktop;
    std::optional<test::DBusTestBus> bare;
    std::string address;
    if (frontend) {
      desktop.emplace(false);
      ASSERT_TRUE(desktop->ready()) << desktop->log();
      address = desktop->address();
    } else {
      address = bare.emplace().address();
    }
    test::CapturedLog log;
    test::TempDir dir;
    ManualMainQueue queue;
    Defaults defaults{dir.path() / "defaults.json"};
    GlobalShortcutsPortal portal(onBus(address));
    PortalGlobalHotKey hotKey(portal);
    PortalKillSwitch killSwitch(portal);
    auto controller = QuickCaptureController::create(queue, defaults, dir.path() / "outbox.json", hotKey);
    controller->attach({});
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller->hotKeyStatus().get().phase == Phase::unsupported; },
                                       "the portal is known to be missing"));
    EXPECT_EQ(controller->hotKeyProblem().get(), GlobalShortcutsPortal::kNoPortal);
    EXPECT_FALSE(killSwitch.available());
    // Known now: asked again, it says so at once.
    controller->setHotKeyEnabled(false);
    controller->setHotKeyEnabled(true);
    EXPECT_EQ(controller->hotKeyStatus().get().phase, Phase::unsupported);
    const auto records = logged(log);
    EXPECT_EQ(records.size(), 1u) << log.text();
    for (const auto& record : records) EXPECT_EQ(record.level, log::Level::info) << record.message;
  }
}

// The computer-use panel over the portal's kill switch, on a desktop of
// the test's own; `until` runs GLib's loop and the app's queue.
class PortalKillSwitchTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desktop.ready()) << desktop.log();
    ASSERT_TRUE(until([&] { return keys.available(); }, "the portal is offered"));
    work.immediate = true;
    auto backend = std::make_unique<test::FakeBackend>();
    backend->apps = {{30, "Editor"}};
    controller = ComputerUseController::create(queue, std::move(backend), clock, work);
  }

  ::testing::AssertionResult until(const std::function<bool()>& holds, std::string_view what = "the desktop's answer") {
    return test::runMainLoopUntil(
        [&] {
          queue.drain();
          return holds();
        },
        what);
  }
  // The panel, with the application to arm listed.
  std::shared_ptr<ComputerUseHUDModel> panel() {
    auto model = ComputerUseHUDModel::create(queue, *controller, &keys, 500);
    model->refreshApps();
    queue.drain();
    return model;
  }

  test::PortalDesktop desktop;
  ManualMainQueue queue;
  GlobalShortcutsPortal portal{onBus(desktop.address())};
  PortalKillSwitch keys{portal};
  FakeClock clock{Date(std::chrono::seconds(1))};
  test::ManualBackgroundWork work;
  std::shared_ptr<ComputerUseController> controller;
};

// The kill switch holds Ctrl+. exactly while a session is armed: a press the
// desktop reports ends the session, and ending it releases the key.
TEST_F(PortalKillSwitchTest, EndsAnArmedSessionAndIsReleasedWithIt) {
  auto model = panel();
  EXPECT_FALSE(model->content().killSwitchNotice) << "the desktop binds it for every application";

  for (int round = 1; round <= 2; ++round) {
    model->armSelected();
    queue.drain();
    ASSERT_TRUE(controller->state.get().isArmed());
    ASSERT_TRUE(until([&] { return desktop.activate(kKillSwitch) == 1; })) << desktop.log();
    EXPECT_TRUE(until([&] { return !controller->state.get().isArmed(); }));
    EXPECT_EQ(model->content().status, "Stopped: Kill switch pressed");
    EXPECT_TRUE(until([&] { return desktop.sessions().empty(); })) << "released with the session";
    EXPECT_EQ(desktop.closedSessions().size(), static_cast<std::size_t>(round));
  }
}

// A desktop that leaves the key for the user to pick (KDE) binds the kill
// switch with no key: the panel says it works only while it has the
// keyboard, the session is let go, and the panel's own keys still stop it.
TEST_F(PortalKillSwitchTest, ABindWithoutAKeyLeavesTheSwitchToThePanel) {
  desktop.bindNothing(true);
  auto model = panel();
  EXPECT_FALSE(model->content().killSwitchNotice) << "not known before the desktop answers";
  model->armSelected();
  queue.drain();
  ASSERT_TRUE(controller->state.get().isArmed());
  ASSERT_TRUE(until([&] { return model->content().killSwitchNotice.has_value(); }, "the panel says so"))
      << desktop.log();
  EXPECT_EQ(*model->content().killSwitchNotice, kLocalKillSwitchOnly);
  EXPECT_FALSE(model->globalKillSwitchInstalled());
  EXPECT_TRUE(until([&] { return desktop.sessions().empty(); }, "the keyless session is let go")) << desktop.log();

  EXPECT_TRUE(model->handleLocalKey({.keysym = GDK_KEY_Escape, .control = false}));
  queue.drain();
  EXPECT_FALSE(controller->state.get().isArmed());
}
