/*
 * Builds each setup-guide step's content as plain values from WizardFacts and WizardFlags, keeping
 * no state of its own. Shared predicates (pairedHere, setupComplete, checkInState,
 * keyringInTheWay) decide what each step shows. The progress step first condenses the facts into a
 * ProgressState, then builds its rows from a per-phase table and chooses its lines and buttons by
 * a fixed priority. The wizard model uses wizardStep and isPairingBusy, and carries out the
 * WizardAction each button holds.
 */
#include "app/settings/onboarding/setup_wizard_steps.h"

#include "app/model/app/pairing_row.h"

namespace bv {

namespace {

using Kind = PairingPhase::Kind;
using State = StepRowState;

constexpr const char* kOpenMyWorkspace = "Open my workspace";
constexpr const char* kOpeningWorkspace = "Opening workspace…";

// Fields in order are label, primary, busy, enabled and action. Both helpers give an enabled
// button that is never busy.
WizardButton primary(std::string label, WizardAction action) { return {std::move(label), true, false, true, action}; }
WizardButton quiet(std::string label, WizardAction action) { return {std::move(label), false, false, true, action}; }

// "Unlock…" in place of pairing: busy while the keyring's prompt may be open.
WizardButton unlockButton(const WizardFacts& facts) {
  // Nothing to unlock while the keyring has not answered.
  const bool unlocking = facts.keyring == KeyringState::unlocking || facts.keyring == KeyringState::waiting;
  return {std::string(kUnlockKeyringTitle), true, unlocking, !unlocking, WizardAction::unlockKeyring};
}

// The bv:: qualification lets lookup reach the overload that takes a KeyringState, which this
// local name would otherwise hide.
std::string keyringLine(const WizardFacts& facts) { return std::string(bv::keyringLine(facts.keyring)); }

// Every button that hands over to the workspace reads and locks the same way.
WizardButton finishButton(std::string label, bool isPrimary, const WizardFlags& flags) {
  // While opening, the label becomes "Opening workspace…" and the button is disabled; only a
  // primary one shows busy. For example, the done step's button spins, but the quiet "Skip setup"
  // does not.
  return {flags.openingWorkspace ? kOpeningWorkspace : std::move(label), isPrimary, isPrimary && flags.openingWorkspace,
          !flags.openingWorkspace, WizardAction::finish};
}

// The key, approval and link rows by pairing phase, before this computer
// is paired with the workspace.
struct PairingRowStates {
  Kind phase;
  State key;
  State approval;
  State link;
};
// The paired row leaves link pending because pairedHere, handled first, covers the case where the
// link is done. The failed row keeps key done unless the key was never created.
constexpr PairingRowStates kPairingRowStates[] = {
    {Kind::idle, State::pending, State::pending, State::pending},
    {Kind::preparing, State::active, State::pending, State::pending},
    {Kind::prompting, State::done, State::active, State::pending},
    {Kind::exchanging, State::done, State::done, State::active},
    {Kind::paired, State::done, State::done, State::pending},
    {Kind::failed, State::done, State::pending, State::pending},
};

PairingRowStates pairingRowStates(const WizardFacts& facts) {
  // Paired with the shown workspace overrides the phase: all three rows are done.
  if (pairedHere(facts)) return {facts.pairing.kind, State::done, State::done, State::done};
  for (auto states : kPairingRowStates) {
    if (states.phase != facts.pairing.kind) continue;
    // states is a copy, so this change touches only this result. Example: failed with keyCreated
    // false gives key failed, approval pending, link pending.
    if (states.phase == Kind::failed && !facts.pairing.keyCreated) states.key = State::failed;
    return states;
  }
  // A kind missing from the table reads as idle.
  return kPairingRowStates[0];
}

// What the progress step turns on, read once from the facts.
struct ProgressState {
  bool here;
  bool complete;
  StepRowState checkIn;
  Kind phase;
  bool failedHere;
  bool waitsForKeyring;
  // Still locked: nothing goes on until the user acts.
  bool locked;
};

ProgressState progressState(const WizardFacts& facts) {
  const bool here = pairedHere(facts);
  const bool waitsForKeyring = keyringInTheWay(facts);
  // locked holds only for a locked keyring. Unlocking or waiting gives a busy line instead of the
  // unlock button.
  return {.here = here,
          .complete = setupComplete(facts),
          .checkIn = checkInState(facts),
          .phase = facts.pairing.kind,
          .failedHere = facts.pairing.kind == Kind::failed && !here,
          .waitsForKeyring = waitsForKeyring,
          .locked = waitsForKeyring && facts.keyring == KeyringState::locked};
}

std::vector<ProgressRow> progressRows(const WizardFacts& facts, const ProgressState& state) {
  const auto rows = pairingRowStates(facts);
  // The approval detail shows only while prompting. The check-in detail, the runner's statusText,
  // shows only when paired here and not yet complete.
  return {
      {"Agent harness included", State::done, "The local co-brivant runner comes with Brivanta."},
      {"Prepare this computer’s private key", rows.key, "Stored privately on this computer."},
      {"Approve in your browser", rows.approval,
       state.phase == Kind::prompting ? std::optional<std::string>("Approve this computer in the browser.")
                                      : std::nullopt},
      {"Link this computer to your workspace", rows.link, std::nullopt},
      {"Connect the runner to Brivanta", state.checkIn,
       state.here && !state.complete ? std::optional<std::string>(facts.statusText) : std::nullopt},
  };
}

// What the progress step says and offers under its rows: what holds the
// setup up, and the ways on or back.
void addProgressActions(ProgressStep& step, const WizardFacts& facts, const WizardFlags& flags,
                        const ProgressState& state) {
  const auto backAndOpen = [&] {
    step.row = {quiet("Back", WizardAction::toChoose), finishButton(kOpenMyWorkspace, false, flags)};
  };
  // The branches go in priority order: keyring, failure, complete, the three busy phases, not
  // paired here, and last paired here but still connecting. A pairing failure the user cancelled
  // goes to note rather than failure.
  if (state.waitsForKeyring) {
    // Nothing pairs until the keyring opens: it may hold this computer's pairing.
    if (state.locked) {
      step.failure = keyringLine(facts);
      step.buttons = {unlockButton(facts)};
    } else {
      step.busyLine = keyringLine(facts);
    }
    backAndOpen();
  } else if (state.failedHere) {
    (cancelledByUser(facts.pairing) ? step.note : step.failure) = facts.pairing.message;
    step.buttons = {primary("Try again", WizardAction::pair), quiet("Back", WizardAction::toChoose)};
  } else if (state.complete) {
    step.buttons = {primary("Continue", WizardAction::toChrome)};
  } else if (state.phase == Kind::preparing) {
    step.busyLine = "Preparing this computer’s key…";
  } else if (state.phase == Kind::exchanging) {
    step.busyLine = "Linking this computer to your workspace…";
  } else if (state.phase == Kind::prompting) {
    // What the wait was told (an earlier page's approval), else that it waits.
    step.busyLine = facts.pairing.message.empty() ? "Waiting for approval in your browser…" : facts.pairing.message;
    step.buttons = {quiet("Cancel browser approval", WizardAction::cancelApproval)};
  } else if (!state.here) {
    // Nothing under way and not paired here (no workspace to pair with, or
    // a pairing that has not reached the runner yet): never a step without
    // a way on or back.
    backAndOpen();
  } else {
    // Here state.here holds and complete does not, so the runner is neither idle nor working.
    // Stopped means still connecting, worded "Still…" once the timer has set flags.slow. Any other
    // status is a failed check-in.
    if (facts.status == RunnerStatus::stopped) {
      step.busyLine =
          flags.slow ? "Still connecting this computer to Brivanta…" : "Connecting this computer to Brivanta…";
    } else if (state.checkIn == State::failed) {
      step.failure = facts.statusText;
      step.buttons = {primary("Continue anyway", WizardAction::toChrome)};
    }
    backAndOpen();
  }
}

}  // namespace

WizardStep wizardStep(int step) {
  // Example: 4 gives done, and 7 or -1 also give done.
  return step >= 0 && step < kWizardStepCount ? static_cast<WizardStep>(step) : WizardStep::done;
}

bool isPairingBusy(const PairingPhase& pairing) {
  return pairing.kind == Kind::preparing || pairing.kind == Kind::prompting || pairing.kind == Kind::exchanging;
}

bool pairedHere(const WizardFacts& facts) {
  // Both slugs must exist, so no published workspace, or no pairing at all, is never paired here.
  return facts.workspaceSlug && facts.pairedWorkspaceSlug && *facts.workspaceSlug == *facts.pairedWorkspaceSlug;
}

bool setupComplete(const WizardFacts& facts) {
  // Paired here with the runner stopped, or in any status other than idle and working, is not
  // complete.
  return pairedHere(facts) && (facts.status == RunnerStatus::idle || facts.status == RunnerStatus::working);
}

StepRowState checkInState(const WizardFacts& facts) {
  if (!pairedHere(facts)) return State::pending;
  switch (facts.status) {
    // Stopped means still connecting. Any status other than idle and working counts as a failed
    // check-in.
    case RunnerStatus::stopped: return State::active;
    case RunnerStatus::idle:
    case RunnerStatus::working: return State::done;
    default: return State::failed;
  }
}

// Once isPaired is true, no keyring state holds the guide up.
bool keyringInTheWay(const WizardFacts& facts) { return facts.keyring != KeyringState::available && !facts.isPaired; }

std::vector<WizardScope> wizardScopes() {
  return {
      {"Pairing allows",
       {"Running supported co-brivant steps here", "Reading workspace data you already have",
        "Using Brivanta's cloud model"},
       true},
      {"Separate approval", {"Sharing tabs or files", "Moving local work to the cloud", "Starting at login"}, false},
  };
}

IntroStep introStep(const WizardFlags& flags) {
  return {primary("Get started", WizardAction::toChoose), finishButton("Skip setup", false, flags)};
}

ChooseStep chooseStep(const WizardFacts& facts, const WizardFlags& flags) {
  ChooseStep step;
  const bool locked = keyringInTheWay(facts);
  // The line's priority is keyring, then paired here, then paired with another workspace (named),
  // else the pairing explanation.
  if (locked) {
    step.line = keyringLine(facts);
  } else if (pairedHere(facts)) {
    step.line = "This computer is already paired with this workspace.";
  } else if (facts.pairedWorkspaceSlug) {
    step.line = "This computer is already paired with “" + *facts.pairedWorkspaceSlug + "”.";
  } else {
    step.line =
        "A workspace owner approves this computer once in the browser. The agent reconnects automatically when you "
        "open Brivanta.";
  }
  const bool busy = isPairingBusy(facts.pairing);
  if (facts.isPaired) {
    // Paired with another workspace, Continue skips the progress step and goes to done.
    step.main = primary("Continue", pairedHere(facts) ? WizardAction::toProgress : WizardAction::toDone);
  } else if (locked) {
    step.main = unlockButton(facts);
  } else {
    // The button is busy and disabled while a pairing phase is preparing, prompting or exchanging,
    // so a second pairing cannot start.
    step.main = {busy ? "Starting setup…" : "Use this computer (recommended)", true, busy, !busy,
                 WizardAction::useThisMac};
  }
  step.row.push_back(quiet("Back", WizardAction::toIntro));
  // When paired, the second button is the quiet open-workspace button, which locks while opening.
  // Otherwise it skips to done without pairing.
  step.row.push_back(facts.isPaired ? finishButton(kOpenMyWorkspace, false, flags)
                                    : quiet("Continue without pairing", WizardAction::toDone));
  return step;
}

ProgressStep progressStep(const WizardFacts& facts, const WizardFlags& flags) {
  const ProgressState state = progressState(facts);
  ProgressStep step;
  // breathing is set only when nothing is complete, failed, slowed or waiting on a locked keyring.
  step.breathing =
      !state.complete && !state.failedHere && state.checkIn != State::failed && !flags.slow && !state.locked;
  step.title = state.complete ? "This computer is ready" : "Set up the agent harness";
  step.rows = progressRows(facts, state);
  addProgressActions(step, facts, flags, state);
  return step;
}

ChromeStep chromeStep() { return {primary("Continue", WizardAction::toDone)}; }

DoneStep doneStep(const WizardFacts& facts, const WizardFlags& flags) {
  DoneStep step;
  step.tips = {{"list.bullet.rectangle", "Start a weekly review from Co-brivant → More → Runs."},
               {"bubble.left.and.text.bubble.right", "Chat as usual — the header shows where each reply runs."}};
  // The tray tip is added only when this computer is paired with the shown workspace.
  if (pairedHere(facts)) step.tips.push_back({"menubar.rectangle", "Pause this computer from Brivanta’s tray icon."});
  step.open = finishButton(kOpenMyWorkspace, true, flags);
  return step;
}

}  // namespace bv
