/*
 * Tests the step functions that turn a WizardFacts snapshot and WizardFlags into each step's
 * titles, row states, texts and buttons, with no model or queue involved. The facts helper builds
 * facts signed in to "acme" with an available keyring. Most tests are case tables traced through
 * one function, with SCOPED_TRACE naming the failing case. Together they pin how the pairing
 * phase, the paired workspace, the runner status, the keyring and the opening flag choose what
 * each step offers.
 */
#include "app/settings/onboarding/setup_wizard_steps.h"

#include <gtest/gtest.h>

#include "app/model/app/pairing_row.h"
#include "runner/runner_status_text.h"

namespace bv {
namespace {

using State = StepRowState;
using A = WizardAction;

// Signed in to "acme"; paired with `pairedSlug` (none: not paired).
WizardFacts facts(PairingPhase pairing, std::optional<std::string> pairedSlug = std::nullopt,
                  RunnerStatus status = RunnerStatus::stopped) {
  const bool paired = pairedSlug.has_value();
  // Aggregate initialisation, so the values must stay in WizardFacts' member order.
  return {std::move(pairing),     "acme", paired,
          std::move(pairedSlug),  status, runnerStatusText(paired, status, "127.0.0.1:3000"),
          KeyringState::available};
}

// `facts` with the keyring in `keyring`.
WizardFacts withKeyring(WizardFacts facts, KeyringState keyring) {
  // The facts are taken by value, so the caller's copy keeps its keyring.
  facts.keyring = keyring;
  return facts;
}

std::string labels(const std::vector<WizardButton>& buttons) {
  std::string out;
  // Joins the labels with " | ", for example Back and Open my workspace give "Back | Open my
  // workspace". An empty list gives "".
  for (const auto& button : buttons) out += (out.empty() ? "" : " | ") + button.label;
  return out;
}

// pairedHere holds only when both slugs are present and equal, and the comparison is
// case-sensitive ("Acme" against "acme" is false). setupComplete agrees with it in each case while
// the runner is idle.
TEST(SetupWizardSteps, PairedHereComparesThePublishedWorkspaceWithTheRunners) {
  struct Case {
    std::optional<std::string> workspace;
    std::optional<std::string> paired;
    bool here;
  };
  const Case cases[] = {
      {"acme", "acme", true},
      {"acme", "other", false},
      {std::nullopt, "acme", false},
      {"acme", std::nullopt, false},
      {std::nullopt, std::nullopt, false},
      {"Acme", "acme", false},
  };
  for (const auto& c : cases) {
    WizardFacts f;
    f.workspaceSlug = c.workspace;
    f.pairedWorkspaceSlug = c.paired;
    // isPaired is kept consistent with the paired slug, as the facts helper does.
    f.isPaired = c.paired.has_value();
    f.status = RunnerStatus::idle;
    EXPECT_EQ(pairedHere(f), c.here) << c.workspace.value_or("none") << " / " << c.paired.value_or("none");
    EXPECT_EQ(setupComplete(f), c.here);
  }
}

// Check-in follows the runner only when paired with "acme": stopped is active, idle and working
// are done, and every other status failed. A pairing elsewhere, or none, stays pending whatever
// the status. Only preparing, prompting and exchanging count as busy.
TEST(SetupWizardSteps, CheckInFollowsTheRunnerOnlyWhenPairedHere) {
  const std::pair<RunnerStatus, State> table[] = {
      {RunnerStatus::stopped, State::active},      {RunnerStatus::idle, State::done},
      {RunnerStatus::working, State::done},        {RunnerStatus::notPaired, State::failed},
      {RunnerStatus::incompatible, State::failed}, {RunnerStatus::paused, State::failed},
      {RunnerStatus::pausedRemote, State::failed}, {RunnerStatus::unreachable, State::failed},
  };
  for (const auto& [status, state] : table) {
    EXPECT_EQ(checkInState(facts(PairingPhase::paired(), "acme", status)), state) << static_cast<int>(status);
    EXPECT_EQ(checkInState(facts(PairingPhase::paired(), "other", status)), State::pending);
    EXPECT_EQ(checkInState(facts(PairingPhase::idle(), std::nullopt, status)), State::pending);
  }
  for (auto phase : {PairingPhase::preparing(), PairingPhase::prompting(), PairingPhase::exchanging()}) {
    EXPECT_TRUE(isPairingBusy(phase));
  }
  for (auto phase : {PairingPhase::idle(), PairingPhase::paired(), PairingPhase::failed("x", true)}) {
    EXPECT_FALSE(isPairingBusy(phase));
  }
}

// Each case fixes all five row states, the approval detail (row index 2), the check-in detail (row
// index 4), the failure or note, the busy line, the buttons, the lower row and whether the step
// breathes.
TEST(SetupWizardSteps, TheProgressStepFollowsPairingAndCheckIn) {
  struct Case {
    std::string name;
    WizardFacts facts;
    WizardFlags flags;
    std::string title;
    std::vector<State> states;
    std::optional<std::string> approvalDetail;
    std::optional<std::string> checkInDetail;
    std::optional<std::string> failure;
    std::optional<std::string> busyLine;
    std::string buttons;
    std::string row;
    bool breathing;
    // The line is news (the user's own cancel), not a failure.
    bool news = false;
  };
  // Every case that is not ready uses this title.
  const std::string harness = "Set up the agent harness";
  // Four done rows plus the last row's state built by with() give the five-row list.
  const auto done4 = std::vector<State>{State::done, State::done, State::done, State::done};
  // with() appends to its by-value copy, so done4 itself stays four long.
  const auto with = [](std::vector<State> states, State last) {
    states.push_back(last);
    return states;
  };
  // The active row walks down with the phase: preparing marks row 1, prompting row 2, exchanging
  // row 3, and paired with a stopped runner row 5. The slow flag swaps the busy line and stops
  // breathing. A failed check-in shows its detail as both row text and failure and offers Continue
  // anyway. failed with true reports a note and leaves row 1 done. failed with false reports a
  // failure and marks row 1 failed.
  const Case cases[] = {
      {"ready",
       facts(PairingPhase::idle(), "acme", RunnerStatus::idle),
       {},
       "This computer is ready",
       with(done4, State::done),
       std::nullopt,
       std::nullopt,
       std::nullopt,
       std::nullopt,
       "Continue",
       "",
       false},
      {"connecting",
       facts(PairingPhase::paired(), "acme", RunnerStatus::stopped),
       {},
       harness,
       with(done4, State::active),
       std::nullopt,
       "Connecting to Brivanta",
       std::nullopt,
       "Connecting this computer to Brivanta…",
       "",
       "Back | Open my workspace",
       true},
      {"still connecting",
       facts(PairingPhase::paired(), "acme", RunnerStatus::stopped),
       {.slow = true},
       harness,
       with(done4, State::active),
       std::nullopt,
       "Connecting to Brivanta",
       std::nullopt,
       "Still connecting this computer to Brivanta…",
       "",
       "Back | Open my workspace",
       false},
      {"check-in failed",
       facts(PairingPhase::paired(), "acme", RunnerStatus::unreachable),
       {},
       harness,
       with(done4, State::failed),
       std::nullopt,
       "Waiting for Brivanta at 127.0.0.1:3000",
       "Waiting for Brivanta at 127.0.0.1:3000",
       std::nullopt,
       "Continue anyway",
       "Back | Open my workspace",
       false},
      {"opening",
       facts(PairingPhase::paired(), "acme", RunnerStatus::paused),
       {.openingWorkspace = true},
       harness,
       with(done4, State::failed),
       std::nullopt,
       "Paused on this computer",
       "Paused on this computer",
       std::nullopt,
       "Continue anyway",
       "Back | Opening workspace…",
       false},
      {"preparing",
       facts(PairingPhase::preparing()),
       {},
       harness,
       {State::done, State::active, State::pending, State::pending, State::pending},
       std::nullopt,
       std::nullopt,
       std::nullopt,
       "Preparing this computer’s key…",
       "",
       "",
       true},
      {"prompting",
       facts(PairingPhase::prompting()),
       {},
       harness,
       {State::done, State::done, State::active, State::pending, State::pending},
       "Approve this computer in the browser.",
       std::nullopt,
       std::nullopt,
       "Waiting for approval in your browser…",
       "Cancel browser approval",
       "",
       true},
      {"prompting, after an earlier page's approval",
       facts(PairingPhase::prompting("That approval was for an earlier pairing page.")),
       {},
       harness,
       {State::done, State::done, State::active, State::pending, State::pending},
       "Approve this computer in the browser.",
       std::nullopt,
       std::nullopt,
       "That approval was for an earlier pairing page.",
       "Cancel browser approval",
       "",
       true},
      {"exchanging",
       facts(PairingPhase::exchanging()),
       {},
       harness,
       {State::done, State::done, State::done, State::active, State::pending},
       std::nullopt,
       std::nullopt,
       std::nullopt,
       "Linking this computer to your workspace…",
       "",
       "",
       true},
      {"cancelled approval",
       facts(PairingPhase::failed("Browser approval was cancelled.", true)),
       {},
       harness,
       {State::done, State::done, State::pending, State::pending, State::pending},
       std::nullopt,
       std::nullopt,
       "Browser approval was cancelled.",
       std::nullopt,
       "Try again | Back",
       "",
       false,
       true},
      {"no key",
       facts(PairingPhase::failed("Couldn't prepare the key.", false)),
       {},
       harness,
       {State::done, State::failed, State::pending, State::pending, State::pending},
       std::nullopt,
       std::nullopt,
       "Couldn't prepare the key.",
       std::nullopt,
       "Try again | Back",
       "",
       false},
      // A stale failure once paired here counts as paired.
      {"failed but paired here",
       facts(PairingPhase::failed("old", false), "acme", RunnerStatus::idle),
       {},
       "This computer is ready",
       with(done4, State::done),
       std::nullopt,
       std::nullopt,
       std::nullopt,
       std::nullopt,
       "Continue",
       "",
       false},
      // Nothing under way and nothing to pair with: still a way back and on.
      {"idle, not paired",
       facts(PairingPhase::idle()),
       {},
       harness,
       {State::done, State::pending, State::pending, State::pending, State::pending},
       std::nullopt,
       std::nullopt,
       std::nullopt,
       std::nullopt,
       "",
       "Back | Open my workspace",
       true},
      {"paired elsewhere",
       facts(PairingPhase::paired(), "other", RunnerStatus::idle),
       {},
       harness,
       {State::done, State::done, State::done, State::pending, State::pending},
       std::nullopt,
       std::nullopt,
       std::nullopt,
       std::nullopt,
       "",
       "Back | Open my workspace",
       true},
      // A locked keyring may hold this computer's pairing: it is unlocked first.
      {"keyring locked",
       withKeyring(facts(PairingPhase::idle()), KeyringState::locked),
       {},
       harness,
       {State::done, State::pending, State::pending, State::pending, State::pending},
       std::nullopt,
       std::nullopt,
       std::string(kKeyringLockedLine),
       std::nullopt,
       "Unlock…",
       "Back | Open my workspace",
       false},
      {"keyring being unlocked",
       withKeyring(facts(PairingPhase::idle()), KeyringState::unlocking),
       {},
       harness,
       {State::done, State::pending, State::pending, State::pending, State::pending},
       std::nullopt,
       std::nullopt,
       std::nullopt,
       std::string(kKeyringUnlockingLine),
       "",
       "Back | Open my workspace",
       true},
      // A sign-out waiting for the keyring keeps this computer paired.
      {"keyring locked, paired here",
       withKeyring(facts(PairingPhase::idle(), "acme", RunnerStatus::stopped), KeyringState::locked),
       {},
       harness,
       with(done4, State::active),
       std::nullopt,
       "Connecting to Brivanta",
       std::nullopt,
       "Connecting this computer to Brivanta…",
       "",
       "Back | Open my workspace",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgressStep step = progressStep(c.facts, c.flags);
    EXPECT_EQ(step.title, c.title);
    // ASSERT stops the case, because the loop below reads five rows.
    ASSERT_EQ(step.rows.size(), 5u);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(step.rows[i].state, c.states[i]) << "row " << i + 1;
    EXPECT_EQ(step.rows[2].detail, c.approvalDetail);
    EXPECT_EQ(step.rows[4].detail, c.checkInDetail);
    // A news case expects the text in note with failure empty; every other case expects the
    // reverse.
    EXPECT_EQ(c.news ? step.note : step.failure, c.failure);
    EXPECT_FALSE(c.news ? step.failure : step.note);
    EXPECT_EQ(step.busyLine, c.busyLine);
    EXPECT_EQ(labels(step.buttons), c.buttons);
    EXPECT_EQ(labels(step.row), c.row);
    EXPECT_EQ(step.breathing, c.breathing);
    // Whatever the moment, the step never leaves the user without a button
    // unless a pairing is under way that ends by itself.
    const bool underWay = c.busyLine.has_value();
    EXPECT_TRUE(underWay || !step.buttons.empty() || !step.row.empty());
  }
}

// After a failure, the primary Try again pairs again and Back returns to the choose step.
// Prompting offers the approval cancel, and a locked keyring leads with Unlock. Paired here, even
// with an incompatible runner, the first button goes on to the next step while the row keeps Back
// and Open. Opening the workspace disables Open but leaves Back enabled.
TEST(SetupWizardSteps, TheProgressButtonsLeadWhereTheySay) {
  const auto failed = progressStep(facts(PairingPhase::failed("x", true)), {});
  EXPECT_EQ(failed.buttons[0].action, A::pair);
  EXPECT_TRUE(failed.buttons[0].primary);
  EXPECT_EQ(failed.buttons[1].action, A::toChoose);
  EXPECT_EQ(progressStep(facts(PairingPhase::prompting()), {}).buttons[0].action, A::cancelApproval);
  const auto locked = progressStep(withKeyring(facts(PairingPhase::idle()), KeyringState::locked), {});
  EXPECT_EQ(locked.buttons[0], (WizardButton{"Unlock…", true, false, true, A::unlockKeyring}));
  EXPECT_EQ(progressStep(facts(PairingPhase::idle(), "acme", RunnerStatus::idle), {}).buttons[0].action, A::toChrome);
  const auto stuck = progressStep(facts(PairingPhase::idle(), "acme", RunnerStatus::incompatible), {});
  EXPECT_EQ(stuck.buttons[0].action, A::toChrome);
  EXPECT_EQ(stuck.row[0].action, A::toChoose);
  EXPECT_EQ(stuck.row[1].action, A::finish);
  const auto opening = progressStep(facts(PairingPhase::idle()), {.openingWorkspace = true});
  EXPECT_FALSE(opening.row[1].enabled);
  EXPECT_TRUE(opening.row[0].enabled);
}

// Unpaired or failed facts recommend pairing this computer. A busy pairing shows "Starting setup…"
// disabled. Paired here goes on to the progress step, and paired elsewhere names the workspace and
// skips to done. A locked keyring offers Unlock, which is disabled while unlocking, unless the
// runner is already paired here.
TEST(SetupWizardSteps, TheChooseStepOffersWhatFitsThePairing) {
  struct Case {
    std::string name;
    WizardFacts facts;
    std::string line;
    WizardButton main;
    std::vector<WizardButton> row;
  };
  const std::string fresh =
      "A workspace owner approves this computer once in the browser. The agent reconnects automatically when you open "
      "Brivanta.";
  const WizardButton back{"Back", false, false, true, A::toIntro};
  const WizardButton open{"Open my workspace", false, false, true, A::finish};
  const WizardButton withoutPairing{"Continue without pairing", false, false, true, A::toDone};
  const Case cases[] = {
      {"not paired",
       facts(PairingPhase::idle()),
       fresh,
       {"Use this computer (recommended)", true, false, true, A::useThisMac},
       {back, withoutPairing}},
      {"pairing",
       facts(PairingPhase::prompting()),
       fresh,
       {"Starting setup…", true, true, false, A::useThisMac},
       {back, withoutPairing}},
      {"failed",
       facts(PairingPhase::failed("x", true)),
       fresh,
       {"Use this computer (recommended)", true, false, true, A::useThisMac},
       {back, withoutPairing}},
      {"paired here",
       facts(PairingPhase::idle(), "acme", RunnerStatus::idle),
       "This computer is already paired with this workspace.",
       {"Continue", true, false, true, A::toProgress},
       {back, open}},
      {"paired elsewhere",
       facts(PairingPhase::idle(), "north-star", RunnerStatus::idle),
       "This computer is already paired with “north-star”.",
       {"Continue", true, false, true, A::toDone},
       {back, open}},
      // The keyring may hold this computer's pairing: "Unlock…" instead of pairing.
      {"keyring locked",
       withKeyring(facts(PairingPhase::idle()), KeyringState::locked),
       std::string(kKeyringLockedLine),
       {"Unlock…", true, false, true, A::unlockKeyring},
       {back, withoutPairing}},
      {"keyring being unlocked",
       withKeyring(facts(PairingPhase::idle()), KeyringState::unlocking),
       std::string(kKeyringUnlockingLine),
       {"Unlock…", true, true, false, A::unlockKeyring},
       {back, withoutPairing}},
      {"keyring locked, paired here",
       withKeyring(facts(PairingPhase::idle(), "acme", RunnerStatus::stopped), KeyringState::locked),
       "This computer is already paired with this workspace.",
       {"Continue", true, false, true, A::toProgress},
       {back, open}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ChooseStep step = chooseStep(c.facts, {});
    EXPECT_EQ(step.line, c.line);
    EXPECT_EQ(step.main, c.main);
    EXPECT_EQ(step.row, c.row);
  }
  // Paired, but the runner does not know with which workspace.
  WizardFacts unknown = facts(PairingPhase::idle());
  unknown.isPaired = true;
  EXPECT_EQ(chooseStep(unknown, {}).line, fresh);
  EXPECT_EQ(chooseStep(unknown, {}).main.action, A::toDone);
}

// Once the workspace is opening, the intro's Skip, the choose row's Open and the done step's Open
// all read "Opening workspace…", are disabled and still carry finish. Only the done button also
// shows busy.
TEST(SetupWizardSteps, EveryHandOverButtonLocksOnceTheWorkspaceOpens) {
  const WizardFlags opening{.openingWorkspace = true};
  const auto paired = facts(PairingPhase::idle(), "acme", RunnerStatus::idle);
  const WizardButton buttons[] = {introStep(opening).skip, chooseStep(paired, opening).row[1],
                                  doneStep(paired, opening).open};
  for (const auto& button : buttons) {
    EXPECT_EQ(button.label, "Opening workspace…");
    EXPECT_FALSE(button.enabled);
    EXPECT_EQ(button.action, A::finish);
  }
  EXPECT_TRUE(doneStep(paired, opening).open.busy);
  EXPECT_EQ(introStep({}).skip.label, "Skip setup");
  EXPECT_EQ(doneStep(paired, {}).open, (WizardButton{"Open my workspace", true, false, true, A::finish}));
}

// Two tips by default; the tray tip is added as a third only when paired with "acme".
TEST(SetupWizardSteps, TheDoneStepAddsTheMenuBarTipOnlyWhenPairedHere) {
  EXPECT_EQ(doneStep(facts(PairingPhase::idle()), {}).tips.size(), 2u);
  EXPECT_EQ(doneStep(facts(PairingPhase::idle(), "other", RunnerStatus::idle), {}).tips.size(), 2u);
  const auto here = doneStep(facts(PairingPhase::idle(), "acme", RunnerStatus::stopped), {});
  ASSERT_EQ(here.tips.size(), 3u);
  EXPECT_EQ(here.tips[2].text, "Pause this computer from Brivanta’s tray icon.");
}

// Numbers outside the guide, such as 5, -1 and 99, all read as the done step.
TEST(SetupWizardSteps, StepNumbersOutsideTheGuideShowTheLastStep) {
  const std::pair<int, WizardStep> table[] = {{0, WizardStep::intro}, {2, WizardStep::progress},
                                              {4, WizardStep::done},  {5, WizardStep::done},
                                              {-1, WizardStep::done}, {99, WizardStep::done}};
  for (const auto& [number, step] : table) EXPECT_EQ(wizardStep(number), step) << number;
}

}  // namespace
}  // namespace bv
