/*
 * Tests SetupWizardModel against fake session and runner objects that deliver their updates
 * through a manually drained and advanced main queue. Each test sets the fakes' state, builds the
 * model with show(), then drains or advances the queue so that updates and timers run. It then
 * checks the model's step number and flags, the step views derived from them, and the calls the
 * fakes recorded. The content-change counter shows whether the model told its view about a change.
 */
#include "app/settings/onboarding/setup_wizard_model.h"

#include <gtest/gtest.h>

#include "support/manual_main_queue.h"
#include "wizard_fakes.h"

namespace bv {
namespace {

using A = WizardAction;

class SetupWizardModelTest : public ::testing::Test {
 protected:
  // Each call replaces any earlier model and subscription. The draining delivers everything
  // pending, so assertions see a settled model and a changes count that starts after construction.
  SetupWizardModel& show() {
    wizard = std::make_unique<SetupWizardModel>(session, runner, queue);
    following = wizard->contentChanges().subscribe([this](const auto&) { ++changes; });
    queue.drain();
    return *wizard;
  }

  // Members initialise in declaration order, so the queue exists before the fakes that take it. In
  // reverse order, the subscription ends before the model it follows is destroyed.
  ManualMainQueue queue;
  test::FakeWizardSession session{queue};
  test::FakeWizardRunner runner{queue};
  std::unique_ptr<SetupWizardModel> wizard;
  Subscription following;
  int changes = 0;
};

// Busy phases pull the guide from step 0 or 1 to step 2. A failed or paired phase leaves step 1
// alone, and steps 3 and 4 are never pulled back, for example from 3 with prompting to 3.
TEST_F(SetupWizardModelTest, APairingUnderWayOpensTheProgressStepOnlyFromTheFirstTwoSteps) {
  struct Case {
    int from;
    PairingPhase phase;
    int expected;
  };
  const Case cases[] = {
      {0, PairingPhase::preparing(), 2},       {1, PairingPhase::prompting(), 2}, {1, PairingPhase::exchanging(), 2},
      {1, PairingPhase::failed("x", true), 1}, {1, PairingPhase::paired(), 1},    {3, PairingPhase::prompting(), 3},
      {4, PairingPhase::preparing(), 4},
  };
  for (const auto& c : cases) {
    // The phase goes back to idle before each model is built; otherwise a busy phase from the
    // previous case would open the new model straight on step 2.
    session.phase.set(PairingPhase::idle());
    auto& model = show();
    model.goToStep(c.from);
    session.phase.set(c.phase);
    queue.drain();
    EXPECT_EQ(model.step(), c.expected) << "from " << c.from << " phase " << static_cast<int>(c.phase.kind);
  }
}

TEST_F(SetupWizardModelTest, ShownWhilePreparingItStartsOnTheProgressStep) {
  session.phase.set(PairingPhase::preparing());
  // At once, before any delivery: the guide never flashes its first step.
  SetupWizardModel model(session, runner, queue);
  EXPECT_EQ(model.step(), 2);
}

// A delivery that only changes the runner status must not reopen the progress step; only a new
// pairing phase does.
TEST_F(SetupWizardModelTest, GoingBackDuringAPairingStaysBackUntilThePhaseChanges) {
  session.phase.set(PairingPhase::prompting());
  auto& model = show();
  ASSERT_EQ(model.step(), 2);
  model.perform(A::toChoose);
  runner.runnerStatus.set(RunnerStatus::unreachable);
  queue.drain();
  EXPECT_EQ(model.step(), 1);
  session.phase.set(PairingPhase::exchanging());
  queue.drain();
  EXPECT_EQ(model.step(), 2);
}

// goToStep returns false and posts no change when asked for the step already shown. A real move
// posts exactly one change.
TEST_F(SetupWizardModelTest, MovingToTheStepShownChangesNothing) {
  auto& model = show();
  changes = 0;
  EXPECT_FALSE(model.goToStep(0));
  queue.drain();
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(model.goToStep(3));
  queue.drain();
  EXPECT_EQ(changes, 1);
  // Whatever 7 leaves stored as the step, wizardStep reads a number outside the guide as the done
  // step.
  model.goToStep(7);
  EXPECT_EQ(wizardStep(model.step()), WizardStep::done);
}

// Choosing this computer starts pairing with the session's current workspace and moves to the
// progress step.
TEST_F(SetupWizardModelTest, UseThisMacPairsTheCurrentWorkspace) {
  session.current = "acme";
  auto& model = show();
  model.perform(A::toChoose);
  model.perform(A::useThisMac);
  EXPECT_EQ(model.step(), 2);
  EXPECT_EQ(session.pairingStarts, std::vector<std::string>{"acme"});
}

// With no current workspace, no pairing starts but the guide still moves to step 2. Its row must
// then offer Back, which returns to step 1.
TEST_F(SetupWizardModelTest, UseThisMacWithoutAWorkspaceLeavesAWayBack) {
  auto& model = show();
  model.perform(A::toChoose);
  model.perform(A::useThisMac);
  EXPECT_EQ(model.step(), 2);
  EXPECT_TRUE(session.pairingStarts.empty());
  const ProgressStep step = progressStep(model.facts(), model.flags());
  ASSERT_EQ(step.row.size(), 2u);
  EXPECT_EQ(step.row[0].label, "Back");
  model.perform(step.row[0].action);
  EXPECT_EQ(model.step(), 1);
}

// A locked keyring may hold this computer's pairing: the choose step unlocks it
// instead of pairing, and follows the keyring as it opens.
TEST_F(SetupWizardModelTest, UseThisMacWhileTheKeyringIsLockedUnlocksItInstead) {
  session.current = "acme";
  session.slug.set("acme");
  session.keyringState.set(KeyringState::locked);
  auto& model = show();
  model.perform(A::toChoose);
  const ChooseStep locked = chooseStep(model.facts(), model.flags());
  EXPECT_EQ(locked.main.label, "Unlock…");
  model.perform(locked.main.action);
  EXPECT_EQ(session.unlocks, 1);
  EXPECT_TRUE(session.pairingStarts.empty());
  EXPECT_EQ(model.step(), 1);

  // The counter is reset so that only the change caused by the keyring starting to unlock is
  // counted.
  changes = 0;
  session.keyringState.set(KeyringState::unlocking);
  queue.drain();
  EXPECT_GT(changes, 0) << "the view is told";
  EXPECT_FALSE(chooseStep(model.facts(), model.flags()).main.enabled);

  // Unlocked: the keyring held this workspace's pairing.
  runner.pairWith("acme", RunnerStatus::stopped);
  session.keyringState.set(KeyringState::available);
  queue.drain();
  const ChooseStep unlocked = chooseStep(model.facts(), model.flags());
  EXPECT_EQ(unlocked.line, "This computer is already paired with this workspace.");
  model.perform(unlocked.main.action);
  EXPECT_EQ(model.step(), 2);
  EXPECT_TRUE(session.pairingStarts.empty());
}

// A second finish is ignored: the session completes once, and the openingWorkspace flag disables
// the intro's Skip button.
TEST_F(SetupWizardModelTest, TheWorkspaceOpensOnce) {
  auto& model = show();
  model.perform(A::finish);
  model.perform(A::finish);
  EXPECT_EQ(session.completions, 1);
  EXPECT_TRUE(model.flags().openingWorkspace);
  EXPECT_FALSE(introStep(model.flags()).skip.enabled);
}

// Pair and cancel act on the session without moving the guide from the intro step.
TEST_F(SetupWizardModelTest, TryAgainAndCancelGoToTheAppModel) {
  session.current = "acme";
  auto& model = show();
  model.perform(A::pair);
  model.perform(A::cancelApproval);
  EXPECT_EQ(session.pairingStarts, std::vector<std::string>{"acme"});
  EXPECT_EQ(session.approvalCancels, 1);
  EXPECT_EQ(model.step(), 0);
}

// The slow hint needs both the progress step and a pairing with this workspace. It starts ten
// seconds after both hold, restarts when the pairing is lost and found again, and survives leaving
// the step. Coming back clears it.
TEST_F(SetupWizardModelTest, TheSlowHintComesTenSecondsAfterPairingOnTheProgressStep) {
  session.slug.set("acme");
  auto& model = show();
  queue.advance(30);
  EXPECT_FALSE(model.flags().slow) << "not on the progress step";

  model.goToStep(2);
  queue.advance(30);
  EXPECT_FALSE(model.flags().slow) << "not paired here: no timer";

  runner.pairWith("acme", RunnerStatus::stopped);
  queue.drain();
  // 9.5 and then 10.5 after pairing straddle the ten-second mark.
  queue.advance(9.5);
  EXPECT_FALSE(model.flags().slow);
  queue.advance(1);
  EXPECT_TRUE(model.flags().slow);
  EXPECT_EQ(progressStep(model.facts(), model.flags()).busyLine, "Still connecting this computer to Brivanta…");

  // Not paired here any more, then again: the hint starts over.
  runner.slug.set("other");
  queue.drain();
  EXPECT_FALSE(model.flags().slow);
  runner.slug.set("acme");
  queue.drain();
  // After 5 and then 11 from re-pairing, the timer is shown to count from the new pairing and not
  // the first one.
  queue.advance(5);
  EXPECT_FALSE(model.flags().slow);
  queue.advance(6);
  EXPECT_TRUE(model.flags().slow);

  // Leaving the step keeps the flag; coming back starts the wait again.
  model.goToStep(3);
  EXPECT_TRUE(model.flags().slow);
  model.goToStep(2);
  EXPECT_FALSE(model.flags().slow);
  // Advancing past the deadline after the model is destroyed checks that a leftover timer does not
  // touch it.
  wizard.reset();
  queue.advance(20);  // the timer of a closed guide does nothing
}

}  // namespace
}  // namespace bv
