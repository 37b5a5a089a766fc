/*
 * Checks the menu-bar tray. trayMenuItems turns the launcher's dock menu into tray items.
 * TrayItemModel derives its appearance and menu from staged captures, attention requests, the
 * panel runner and the app model. Changes arrive through observables when the manual queue drains.
 * The fixture counts only deliveries after the value current at subscribing, so a test can tell a
 * real change from the first report. The menu comes from a callback the fixture controls, which
 * gives no menu until a test assigns one.
 */
#include "app/model/shell/tray_item_model.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "app/model/app/app_model_fixture.h"
#include "app/model/panel/panel_fakes.h"

namespace bv::test {
namespace {

class Captures final : public StagedCaptures {
 public:
  explicit Captures(MainQueue& queue) : staged(queue, 0) {}
  Observable<std::size_t> staged;
  Observable<std::size_t>& stagedCount() override { return staged; }
};

// One object serves as both the attention runner and the request fetcher. It is always paired,
// never paused, and returns an empty request list.
class Runner final : public AttentionRunner, public InputRequestFetching {
 public:
  bool isPaired() const override { return true; }
  bool isPausedOrStopped() const override { return false; }
  std::optional<std::string> pairedWorkspaceSlug() const override { return "acme"; }
  InputRequestList inputRequests(std::stop_token) override { return {}; }
};

InputRequestItem request(const std::string& id) {
  InputRequestItem item;
  item.inputRequestId = id;
  item.runId = "run_" + id;
  return item;
}

TEST(TrayMenuItems, TheLauncherMenuKeepsItsOrderAndTheStatusLineCannotBeChosen) {
  int chosen = 0;
  const std::vector<DockMenuItem> dock = {
      {DockMenuItem::Kind::status, "Ready", false, {}},
      DockMenuItem::separator(),
      {DockMenuItem::Kind::action, "Pause this computer", false, [&] { ++chosen; }},
      {DockMenuItem::Kind::action, "Quit Brivanta", true, [&] { chosen += 10; }},
  };
  // Items keep the dock menu's order. The status line becomes disabled with no action, and each
  // action item takes its enabled flag from its dock entry.
  const auto items = trayMenuItems(dock);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].label, "Ready");
  EXPECT_FALSE(items[0].enabled);
  EXPECT_FALSE(items[0].action);
  EXPECT_TRUE(items[1].separator);
  EXPECT_EQ(items[2].label, "Pause this computer");
  EXPECT_FALSE(items[2].enabled);
  EXPECT_EQ(items[3].label, "Quit Brivanta");
  EXPECT_TRUE(items[3].enabled);
  // Calling the tray item runs the dock entry's own closure, which adds 10.
  items[3].action();
  EXPECT_EQ(chosen, 10);
}

class TrayItemModelTest : public AppModelTest {
 protected:
  Captures captures{queue};
  std::shared_ptr<Runner> attentionRunner = std::make_shared<Runner>();
  std::shared_ptr<AttentionModel> attention =
      AttentionModel::create(queue, clock, background, attentionRunner, attentionRunner);
  FakePanelRunner panelRunner{queue};
  std::optional<std::vector<DockMenuItem>> dockMenu;
  // The last argument reads dockMenu each time the menu is built, so a test changes the menu just
  // by assigning it.
  TrayItemModel tray{{queue, captures, attention, panelRunner, model, [this] { return dockMenu; }}};
  int appearanceChanges = 0;
  int menuChanges = 0;

  // Counts what follows the values current on subscribing, which arrive first.
  std::vector<Subscription> observe() {
    std::vector<Subscription> out;
    // std::exchange returns the old flag and clears it, so only the first delivery, the current
    // value, is skipped.
    out.push_back(tray.appearanceChanges().subscribe([this, first = true](const auto&) mutable {
      if (!std::exchange(first, false)) ++appearanceChanges;
    }));
    out.push_back(tray.menuRevision().subscribe([this, first = true](const auto&) mutable {
      if (!std::exchange(first, false)) ++menuChanges;
    }));
    return out;
  }
};

TEST_F(TrayItemModelTest, TheLookFollowsWhatWaitsAndWhetherThisComputerWorks) {
  auto subscriptions = observe();
  queue.drain();
  // The first values change nothing: the item starts with them.
  EXPECT_EQ(appearanceChanges, 0);
  EXPECT_EQ(tray.appearance().title, "Brivanta");
  EXPECT_EQ(tray.appearance().label, "");

  // Active work alone changes the look once.
  panelRunner.activeWork().set(ActiveWorkSnapshot{"run_1", StepKind::chatTurn, "Thinking", Date{}});
  queue.drain();
  EXPECT_EQ(appearanceChanges, 1);
  const auto working = tray.appearance();

  // Three captures and two requests read 5, whatever the runner does.
  captures.staged.set(3);
  attention->inputRequests.set({request("a"), request("b")});
  queue.drain();
  EXPECT_EQ(tray.appearance().title, "Brivanta (5)");
  EXPECT_EQ(tray.appearance().label, "5");
  // The icon for items waiting differs from the icon shown while working.
  EXPECT_NE(tray.appearance().iconName, working.iconName);
  // Both lists changed in one turn: the first delivery already reads both.
  EXPECT_EQ(appearanceChanges, 2);

  // A change that leaves the look as it is is not reported.
  panelRunner.activeWork().set(std::nullopt);
  queue.drain();
  EXPECT_EQ(appearanceChanges, 2);
}

TEST_F(TrayItemModelTest, TheMenuIsTheLauncherMenuAndFollowsTheRunnerAndThePauseSwitch) {
  EXPECT_TRUE(tray.menu().empty());  // no launcher menu yet
  // The new menu shows at once, with no notification needed.
  dockMenu = std::vector<DockMenuItem>{{DockMenuItem::Kind::status, "Ready", false, {}}};
  ASSERT_EQ(tray.menu().size(), 1u);
  EXPECT_EQ(tray.menu()[0].label, "Ready");

  auto subscriptions = observe();
  queue.drain();
  // Reset here so the counts below start from this point.
  menuChanges = 0;
  panelRunner.statusText().set("Paused on this computer");
  queue.drain();
  // The status text, the pause switch and the pairing state each raise one menu revision.
  EXPECT_EQ(menuChanges, 1);
  model->runnerPaused.set(true);
  queue.drain();
  EXPECT_EQ(menuChanges, 2);
  panelRunner.isPaired().set(false);
  queue.drain();
  EXPECT_EQ(menuChanges, 3);

  // Dropping the subscriptions ends the counting, so a later status change leaves the count at 3.
  subscriptions.clear();
  panelRunner.statusText().set("Ready");
  queue.drain();
  EXPECT_EQ(menuChanges, 3);
}

}  // namespace
}  // namespace bv::test
