/*
 * Two test doubles for the setup guide over one test main queue. FakeWizardSession stands for the
 * app model: it publishes the pairing phase, the workspace slug and the keyring state as
 * observables, and records each call the guide makes in a list or counter instead of acting on it.
 * FakeWizardRunner publishes the runner controller's paired flag, slug and status, which the test
 * sets itself, directly or through pairWith. All of this state is in public fields, so a test sets
 * inputs and reads calls without accessors.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/settings/onboarding/setup_wizard_sources.h"
#include "runner/runner_status_text.h"

namespace bv::test {

// The app model as the setup guide sees it, with the calls it received.
class FakeWizardSession final : public WizardSession {
 public:
  // Starts idle, with no workspace slug and the keyring available.
  explicit FakeWizardSession(MainQueue& queue)
      : phase(queue, PairingPhase::idle()), slug(queue, std::nullopt), keyringState(queue, KeyringState::available) {}

  Observable<PairingPhase>& pairingPhase() override { return phase; }
  Observable<std::optional<std::string>>& workspaceSlug() override { return slug; }
  // A plain field, not an observable: changing it notifies no subscriber.
  std::optional<std::string> currentWorkspaceSlug() const override { return current; }
  // Only records the workspace; the phase stays where the test put it.
  void startPairing(const std::string& workspace) override { pairingStarts.push_back(workspace); }
  void completeMacSetup() override { ++completions; }
  void cancelPairingApproval() override { ++approvalCancels; }
  Observable<KeyringState>& keyring() override { return keyringState; }
  void unlockKeyring() override { ++unlocks; }

  Observable<PairingPhase> phase;
  Observable<std::optional<std::string>> slug;
  Observable<KeyringState> keyringState;
  std::optional<std::string> current;
  std::vector<std::string> pairingStarts;
  int completions = 0;
  int approvalCancels = 0;
  int unlocks = 0;
};

// The runner controller's published values, set by the test.
class FakeWizardRunner final : public WizardRunner {
 public:
  explicit FakeWizardRunner(MainQueue& queue)
      : paired(queue, false), slug(queue, std::nullopt), runnerStatus(queue, RunnerStatus::stopped) {}

  const Observable<bool>& isPaired() const override { return paired; }
  const Observable<std::optional<std::string>>& pairedWorkspaceSlug() const override { return slug; }
  const Observable<RunnerStatus>& status() const override { return runnerStatus; }
  // Built by the shared runnerStatusText from the current paired flag and status, with a fixed
  // local address.
  std::string statusText() const override {
    return runnerStatusText(paired.get(), runnerStatus.get(), "127.0.0.1:3000");
  }

  // Paired with `workspace`, the runner in `status`.
  void pairWith(const std::string& workspace, RunnerStatus status) {
    // Three separate sets, paired first, so each observable may notify on its own.
    paired.set(true);
    slug.set(workspace);
    runnerStatus.set(status);
  }

  Observable<bool> paired;
  Observable<std::optional<std::string>> slug;
  Observable<RunnerStatus> runnerStatus;
};

}  // namespace bv::test
