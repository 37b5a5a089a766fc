#include "computeruse/computer_use_hud_model.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include "computeruse/fake_backend.h"
#include "support/manual_background_work.h"
#include "support/manual_main_queue.h"

using namespace bv;

namespace {

constexpr std::uint32_t kEscape = 0xff1b;
constexpr std::uint32_t kPeriod = 0x2e;
constexpr std::int32_t kOwnPid = 500;

// A global key monitor the test presses itself.
struct FakeKeys : GlobalKeyMonitoring {
  struct Watch : Monitor {
    explicit Watch(FakeKeys& keys) : keys(keys) { ++keys.running; }
    ~Watch() override { --keys.running; }
    FakeKeys& keys;
  };
  bool isAvailable = true;
  int running = 0;
  std::function<void()> pressed;
  std::function<void()> failed;

  bool available() const override { return isAvailable; }
  std::unique_ptr<Monitor> start(std::function<void()> onPressed, std::function<void()> onFailed) override {
    pressed = std::move(onPressed);
    failed = std::move(onFailed);
    return std::make_unique<Watch>(*this);
  }
};

class HUDModel : public ::testing::Test {
 protected:
  HUDModel() {
    auto owned = std::make_unique<test::FakeBackend>();
    backend = owned.get();
    backend->apps = {{30, "beta"}, {10, "Alpha"}, {kOwnPid, "Brivanta"}, {20, ""}, {40, "alpha"}};
    work.immediate = true;
    controller = ComputerUseController::create(queue, std::move(owned), clock, work);
    model = ComputerUseHUDModel::create(queue, *controller, &keys, kOwnPid);
    queue.drain();
  }

  HUDContent shown() {
    queue.drain();
    return model->content();
  }

  ManualMainQueue queue;
  FakeClock clock{Date(std::chrono::seconds(1))};
  FakeKeys keys;
  test::FakeBackend* backend = nullptr;
  test::ManualBackgroundWork work;
  std::shared_ptr<ComputerUseController> controller;
  std::shared_ptr<ComputerUseHUDModel> model;
};

}  // namespace

TEST_F(HUDModel, ThePickerListsOtherNamedAppsByNameIgnoringCase) {
  HUDContent content = shown();
  EXPECT_TRUE(content.apps.empty());
  EXPECT_FALSE(content.selectedPid);
  EXPECT_FALSE(content.observeEnabled);
  EXPECT_FALSE(content.armEnabled);
  EXPECT_EQ(content.status, "Accessibility permission required");
  EXPECT_EQ(content.statusDetail, "Turn on a screen reader or Settings \u203A Accessibility.");

  model->refreshApps();
  content = shown();
  EXPECT_EQ(content.apps, (std::vector<RunningAppChoice>{{10, "Alpha"}, {40, "alpha"}, {30, "beta"}}));
  EXPECT_EQ(content.selectedPid, 10);
  EXPECT_TRUE(content.observeEnabled);
  EXPECT_EQ(content.status, "Status: Disarmed");

  // The selection stays while its application runs, else moves to the first.
  model->select(30);
  model->refreshApps();
  EXPECT_EQ(shown().selectedPid, 30);
  backend->apps = {{41, "zeta"}, {42, "Eta"}};
  model->refreshApps();
  EXPECT_EQ(shown().selectedPid, 42);
  backend->apps = {};
  model->refreshApps();
  content = shown();
  EXPECT_FALSE(content.selectedPid);
  EXPECT_FALSE(content.armEnabled);
}

TEST_F(HUDModel, ObservingShowsTheSummaryAndFailuresShowTheCaseName) {
  model->refreshApps();
  queue.drain();
  model->observeSelected();
  HUDContent content = shown();
  EXPECT_EQ(content.observed, "Observed: Alpha");
  EXPECT_EQ(content.nodes, "Nodes: 180 \u2022 Secure fields redacted: 0");
  EXPECT_FALSE(content.errorText);

  backend->trusted = false;
  model->observeSelected();
  content = shown();
  EXPECT_EQ(content.errorText, "Observe failed: accessibilityNotTrusted");
  EXPECT_EQ(content.status, "Accessibility permission required");
  EXPECT_EQ(content.observed, "Observed: Alpha");  // the last one stays

  backend->trusted = true;
  controller->setSystemRestricted(true, false);
  model->armSelected();
  EXPECT_EQ(shown().errorText, "Arm failed: sessionLocked");
}

TEST_F(HUDModel, ArmingUsesTheStoredFrameOfTheSameAppAndObservesAnotherFirst) {
  model->refreshApps();
  queue.drain();
  model->observeSelected();
  queue.drain();
  ASSERT_EQ(backend->observeCalls, 1);
  model->armSelected();
  HUDContent content = shown();
  EXPECT_EQ(backend->observeCalls, 1);
  EXPECT_TRUE(content.showsStop);
  EXPECT_EQ(content.status, "Armed: Alpha \u2022 Step 0/25");
  EXPECT_EQ(content.statusDetail, "Armed for Alpha");
  EXPECT_EQ(controller->state.get().session->windowFrame, (AXRect{1, 2, 3, 4}));
  EXPECT_EQ(controller->state.get().session->idleTimeoutSeconds, 120);

  model->stop();
  content = shown();
  EXPECT_FALSE(content.showsStop);
  EXPECT_EQ(content.status, "Stopped: Stopped by brivant");

  // Another application: observed first, and its failure is an arm failure.
  model->select(30);
  backend->failure = ComputerUseError::elementNotFound("root");
  model->armSelected();
  content = shown();
  EXPECT_EQ(backend->observeCalls, 2);
  EXPECT_EQ(content.errorText, "Arm failed: elementNotFound(root)");
  EXPECT_EQ(content.status, "Stopped: Stopped by brivant");
}

TEST_F(HUDModel, TheKillSwitchWatchesExactlyWhileArmed) {
  model->refreshApps();
  queue.drain();
  EXPECT_FALSE(model->handleLocalKey({kEscape, false}));  // not armed: passed on
  EXPECT_EQ(keys.running, 0);

  model->armSelected();
  queue.drain();
  EXPECT_TRUE(model->killSwitchInstalled());
  EXPECT_EQ(keys.running, 1);
  struct Key {
    KillSwitchKey key;
    bool matches;
  };
  for (const auto& [key, matches] : {Key{{kPeriod, false}, false}, Key{{'x', true}, false}, Key{{'/', true}, false}}) {
    EXPECT_EQ(model->handleLocalKey(key), matches) << key.keysym;
  }
  EXPECT_TRUE(model->handleLocalKey({kEscape, true}));
  EXPECT_EQ(shown().status, "Stopped: Kill switch pressed");
  EXPECT_FALSE(model->killSwitchInstalled());
  EXPECT_EQ(keys.running, 0);

  // The global monitor: a press ends an armed session once; a late second
  // press does not turn the abort into a disarm.
  model->armSelected();
  queue.drain();
  ASSERT_EQ(keys.running, 1);
  auto pressed = keys.pressed;
  pressed();
  pressed();
  EXPECT_EQ(shown().status, "Stopped: Kill switch pressed");
  EXPECT_EQ(keys.running, 0);

  // Control with "." matches too.
  model->armSelected();
  queue.drain();
  EXPECT_TRUE(model->handleLocalKey({kPeriod, true}));
}

TEST_F(HUDModel, WithoutAGlobalMonitorThePanelSaysSoAndKeepsItsOwnKillSwitch) {
  EXPECT_FALSE(shown().killSwitchNotice);
  keys.isAvailable = false;
  EXPECT_EQ(shown().killSwitchNotice, kLocalKillSwitchOnly);
  model->refreshApps();
  queue.drain();
  model->armSelected();
  queue.drain();
  EXPECT_EQ(keys.running, 0);
  EXPECT_TRUE(model->handleLocalKey({kEscape, false}));

  // A monitor that fails while running says so too.
  keys.isAvailable = true;
  model->armSelected();
  queue.drain();
  ASSERT_EQ(keys.running, 1);
  keys.failed();
  EXPECT_EQ(shown().killSwitchNotice, kLocalKillSwitchOnly);
  EXPECT_EQ(keys.running, 0);
  EXPECT_TRUE(controller->state.get().isArmed());
}

TEST(HUDContentText, StepsAreNewestFirstAtMostTwelveAndOutsideTextIsOneLine) {
  HUDState state;
  for (int i = 1; i <= 15; ++i) {
    state.stepLog.push_back(
        {"id" + std::to_string(i), i, "t", "step " + std::to_string(i), {ComputerUseAction::Raise{"r"}}});
  }
  ObservedWindowState seen;
  seen.appName = "Evil\nApp";
  seen.windowTitle = std::string(5000, 'x') + "\x1b[31m";
  state.lastObservation = seen;
  state.session = SessionState::armed(ArmedSession{1, "Tab\tName", std::nullopt, 25, 0, 120, {}, {}});
  const HUDContent content = hudContent(state);
  ASSERT_EQ(content.steps.size(), 12u);
  EXPECT_EQ(content.steps.front(), (HUDContent::StepRow{"#15", "step 15"}));
  EXPECT_EQ(content.steps.back(), (HUDContent::StepRow{"#4", "step 4"}));
  EXPECT_EQ(content.status, "Armed: Tab Name \u2022 Step 0/25");
  ASSERT_TRUE(content.observed);
  EXPECT_EQ(content.observed->find('\n'), std::string::npos);
  EXPECT_EQ(content.observed->rfind("Observed: Evil App \u2014 xxx", 0), 0u);
  EXPECT_LT(content.observed->size(), 300u);
  EXPECT_EQ(content.observed->substr(content.observed->size() - 3), "\u2026");
  EXPECT_TRUE(hudContent(HUDState{}).steps.empty());
}

TEST(KillSwitch, EscapeAlwaysControlPeriodOnly) {
  EXPECT_TRUE(isKillSwitch({kEscape, false}));
  EXPECT_TRUE(isKillSwitch({kEscape, true}));
  EXPECT_TRUE(isKillSwitch({kPeriod, true}));
  EXPECT_FALSE(isKillSwitch({kPeriod, false}));
  EXPECT_FALSE(isKillSwitch({0x3e /* > */, true}));
  EXPECT_FALSE(isKillSwitch({0xffae /* keypad decimal */, true}));
}
