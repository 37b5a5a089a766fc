#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <tuple>

#include "app/settings/onboarding/setup_wizard_sources.h"
#include "app/settings/onboarding/setup_wizard_steps.h"
#include "core/concurrency/main_queue.h"
#include "core/concurrency/observable.h"
#include "core/concurrency/subscription.h"

namespace bv {

// What the guide shows of its own: the step and its flags.
struct SetupWizardContent {
  int step = 0;
  WizardFlags flags;
  bool operator==(const SetupWizardContent&) const = default;
};

// The setup guide's state and navigation: the step shown, the hand-over to
// the workspace, the pairing-phase watcher and the progress step's slow
// hint. One per appearance of the guide (a fresh one each time the window
// shows it). Main thread.
class SetupWizardModel {
 public:
  // Seconds the runner may stay "connecting" after pairing before the
  // progress step says it is still at it.
  static constexpr double kSlowAfterSeconds = 10;

  // Both sources outlive the model.
  SetupWizardModel(WizardSession& session, WizardRunner& runner, MainQueue& queue);
  ~SetupWizardModel();
  SetupWizardModel(const SetupWizardModel&) = delete;
  SetupWizardModel& operator=(const SetupWizardModel&) = delete;

  // Set after every change of what the guide shows.
  Observable<SetupWizardContent>& contentChanges() { return contentChanges_; }

  int step() const { return step_; }
  const WizardFlags& flags() const { return flags_; }
  WizardFacts facts() const;

  // False when `step` is already shown (nothing changes, nothing animates).
  bool goToStep(int step);
  void perform(WizardAction action);

 private:
  using Sources = std::tuple<PairingPhase, std::optional<std::string>, bool, std::optional<std::string>, RunnerStatus,
                             KeyringState>;
  void sourcesChanged();
  void watchPairing(const PairingPhase& phase);
  // The slow hint's timer follows the progress step and pairedHere.
  void followSlowTimer();
  void finish();
  void pair();
  void notify();

  WizardSession& session_;
  WizardRunner& runner_;
  MainQueue& queue_;
  int step_ = 0;
  WizardFlags flags_;
  Observable<SetupWizardContent> contentChanges_;
  std::optional<PairingPhase> watchedPhase_;
  // The pairedHere value the running timer was started for, while on the progress step.
  std::optional<bool> timerFor_;
  std::shared_ptr<MainQueueHandle> slowTimer_;
  Observable<Sources> sources_;
  Subscription following_;
};

}  // namespace bv
