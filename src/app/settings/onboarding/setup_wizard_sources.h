#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/model/app/app_model.h"
#include "core/concurrency/observable.h"
#include "runner/runner_controller.h"
#include "runner/runner_status.h"

namespace bv {

// What the setup guide reads and asks of the app model. Main thread.
class WizardSession {
 public:
  virtual ~WizardSession() = default;
  virtual Observable<PairingPhase>& pairingPhase() = 0;
  virtual Observable<std::optional<std::string>>& workspaceSlug() = 0;
  // The workspace of the web view's address, else the published one.
  virtual std::optional<std::string> currentWorkspaceSlug() const = 0;
  virtual void startPairing(const std::string& workspace) = 0;
  virtual void completeMacSetup() = 0;
  // Ends the pairing flow's browser approval; nothing unless it is waiting.
  virtual void cancelPairingApproval() = 0;
  // Whether a locked keyring keeps the saved pairing out of reach.
  virtual Observable<KeyringState>& keyring() = 0;
  // Asks for the keyring again; nothing unless it is locked.
  virtual void unlockKeyring() = 0;
};

// What the setup guide reads of the runner controller. Main thread.
class WizardRunner {
 public:
  virtual ~WizardRunner() = default;
  virtual const Observable<bool>& isPaired() const = 0;
  virtual const Observable<std::optional<std::string>>& pairedWorkspaceSlug() const = 0;
  virtual const Observable<RunnerStatus>& status() const = 0;
  virtual std::string statusText() const = 0;
};

class AppModelWizardSession final : public WizardSession {
 public:
  explicit AppModelWizardSession(std::shared_ptr<AppModel> model) : model_(std::move(model)) {}
  Observable<PairingPhase>& pairingPhase() override { return model_->pairingPhase; }
  Observable<std::optional<std::string>>& workspaceSlug() override { return model_->workspaceSlug; }
  std::optional<std::string> currentWorkspaceSlug() const override { return model_->currentWorkspaceSlug(); }
  void startPairing(const std::string& workspace) override { model_->startPairing(workspace); }
  void completeMacSetup() override { model_->completeMacSetup(); }
  void cancelPairingApproval() override { model_->cancelPairingApproval(); }
  Observable<KeyringState>& keyring() override { return model_->keyring; }
  void unlockKeyring() override { model_->unlockKeyring(); }

 private:
  std::shared_ptr<AppModel> model_;
};

class ControllerWizardRunner final : public WizardRunner {
 public:
  explicit ControllerWizardRunner(std::shared_ptr<RunnerController> controller) : controller_(std::move(controller)) {}
  const Observable<bool>& isPaired() const override { return controller_->isPaired(); }
  const Observable<std::optional<std::string>>& pairedWorkspaceSlug() const override {
    return controller_->pairedWorkspaceSlug();
  }
  const Observable<RunnerStatus>& status() const override { return controller_->status(); }
  std::string statusText() const override { return controller_->statusText(); }

 private:
  std::shared_ptr<RunnerController> controller_;
};

}  // namespace bv
