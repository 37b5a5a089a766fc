/*
 * Keeps the setup guide's step and flags, and publishes them as SetupWizardContent through
 * contentChanges. One combined observable of the session's and runner's values drives
 * sourcesChanged. That method may move the guide to the progress step when a new pairing phase
 * turns busy, then follows the slow-hint timer and publishes again. Button presses arrive through
 * perform, which maps each WizardAction to a step change, the one-time hand-over, a pairing or a
 * session call.
 */
#include "app/settings/onboarding/setup_wizard_model.h"

#include "core/concurrency/main_thread.h"
#include "core/concurrency/observable_operators.h"

namespace bv {

SetupWizardModel::SetupWizardModel(WizardSession& session, WizardRunner& runner, MainQueue& queue)
    : session_(session),
      runner_(runner),
      queue_(queue),
      contentChanges_(queue, {}),
      sources_(combineLatest(session.pairingPhase(), session.workspaceSlug(), runner.isPaired(),
                             runner.pairedWorkspaceSlug(), runner.status(), session.keyring())) {
  // A pairing already under way opens the progress step at once.
  watchPairing(session_.pairingPhase().get());
  // Held in following_ so the subscription lasts exactly as long as the model.
  following_ = sources_.subscribe([this](const Sources&) { sourcesChanged(); });
}

SetupWizardModel::~SetupWizardModel() {
  // The timer's callback captures this, so it is cancelled before the model goes.
  if (slowTimer_) slowTimer_->cancel();
}

WizardFacts SetupWizardModel::facts() const {
  return {session_.pairingPhase().get(), session_.workspaceSlug().get(),
          runner_.isPaired().get(),      runner_.pairedWorkspaceSlug().get(),
          runner_.status().get(),        runner_.statusText(),
          session_.keyring().get()};
}

bool SetupWizardModel::goToStep(int step) {
  assertOnMainThread();
  if (step == step_) return false;
  step_ = step;
  // Runs before notify so that a slow flag cleared on entering the progress step is already in the
  // published content.
  followSlowTimer();
  notify();
  return true;
}

void SetupWizardModel::perform(WizardAction action) {
  assertOnMainThread();
  switch (action) {
    case WizardAction::toIntro: goToStep(0); break;
    case WizardAction::toChoose: goToStep(1); break;
    case WizardAction::toProgress: goToStep(2); break;
    case WizardAction::toChrome: goToStep(3); break;
    case WizardAction::toDone: goToStep(4); break;
    case WizardAction::finish: finish(); break;
    case WizardAction::pair: pair(); break;
    case WizardAction::useThisMac:
      // The step changes first, so the busy phase that pair starts finds the guide already on the
      // progress step.
      goToStep(2);
      pair();
      break;
    case WizardAction::cancelApproval: session_.cancelPairingApproval(); break;
    case WizardAction::unlockKeyring: session_.unlockKeyring(); break;
  }
}

void SetupWizardModel::sourcesChanged() {
  watchPairing(session_.pairingPhase().get());
  followSlowTimer();
  notify();
}

void SetupWizardModel::watchPairing(const PairingPhase& phase) {
  // Only a new phase moves the guide: going back from the progress step
  // while a pairing runs stays back.
  if (watchedPhase_ == phase) return;
  watchedPhase_ = phase;
  // Example: while prompting, the user goes Back to step 1, and runner changes with the same phase
  // leave the guide there. A move to exchanging is a new busy phase and brings it back to step 2.
  if ((step_ == 0 || step_ == 1) && isPairingBusy(phase)) goToStep(2);
}

void SetupWizardModel::followSlowTimer() {
  const std::optional<bool> wanted =
      wizardStep(step_) == WizardStep::progress ? std::optional<bool>(pairedHere(facts())) : std::nullopt;
  // The same wanted value keeps any running timer, so unrelated source changes never restart the
  // wait.
  if (wanted == timerFor_) return;
  timerFor_ = wanted;
  if (slowTimer_) slowTimer_->cancel();
  slowTimer_.reset();
  // Leaving the progress step keeps flags_.slow as it was. Entering it, or a change of pairedHere
  // there, clears the flag, and only pairedHere being true starts a new kSlowAfterSeconds timer.
  if (!wanted) return;
  flags_.slow = false;
  if (!*wanted) return;
  slowTimer_ = queue_.postAfter(kSlowAfterSeconds, [this] {
    flags_.slow = true;
    notify();
  });
}

void SetupWizardModel::finish() {
  // Nothing in this class clears openingWorkspace, so the hand-over runs once. notify comes first
  // so that every finish button already reads "Opening workspace…" and is locked.
  if (flags_.openingWorkspace) return;
  flags_.openingWorkspace = true;
  notify();
  session_.completeMacSetup();
}

void SetupWizardModel::pair() {
  // With no current workspace, nothing starts.
  if (auto slug = session_.currentWorkspaceSlug()) session_.startPairing(*slug);
}

void SetupWizardModel::notify() { contentChanges_.set({step_, flags_}); }

}  // namespace bv
