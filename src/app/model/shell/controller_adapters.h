#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <tuple>

#include "app/model/attention/attention_sources.h"
#include "app/model/notifications/push_sources.h"
#include "app/model/panel/panel_sources.h"
#include "app/model/shell/shell_runner.h"
#include "core/concurrency/main_queue.h"
#include "core/concurrency/subscription.h"
#include "runner/runner_controller.h"

namespace bv {

// The runner controller as the application, the launcher menu and the app
// actions drive it. Main thread.
class ControllerShellRunner final : public ShellRunner {
 public:
  explicit ControllerShellRunner(std::shared_ptr<RunnerController> controller);

  bool isPaired() const override { return controller_->isPaired().get(); }
  void pause() override { controller_->pause(); }
  void resume() override { controller_->resume(); }
  void signOut() override { controller_->signOut(); }
  void unlockKeyring() override { controller_->unlockKeyring(); }
  void attach() override { controller_->attach(); }
  std::string statusText() const override { return controller_->statusText(); }
  std::optional<std::string> pairedWorkspaceSlug() const override { return controller_->pairedWorkspaceSlug().get(); }
  bool hasActiveWork() const override { return controller_->activeWork().get().has_value(); }

 private:
  std::shared_ptr<RunnerController> controller_;
};

// What the attention poll reads of the runner controller, and the input
// requests through its API client (called on a worker thread).
class ControllerAttentionRunner final : public AttentionRunner, public InputRequestFetching {
 public:
  explicit ControllerAttentionRunner(std::shared_ptr<RunnerController> controller)
      : controller_(std::move(controller)) {}

  bool isPaired() const override { return controller_->isPaired().get(); }
  bool isPausedOrStopped() const override;
  std::optional<std::string> pairedWorkspaceSlug() const override { return controller_->pairedWorkspaceSlug().get(); }
  InputRequestList inputRequests(std::stop_token stop) override {
    return controller_->deviceClient().inputRequests(stop);
  }

 private:
  std::shared_ptr<RunnerController> controller_;
};

// The runner controller as the notifications read it: its status, each
// change once.
class ControllerPushRunner final : public PushRunner {
 public:
  explicit ControllerPushRunner(std::shared_ptr<RunnerController> controller);

  Observable<RunnerStatus>& status() override { return status_; }
  bool isPaired() const override { return controller_->isPaired().get(); }
  std::optional<std::string> pairedWorkspaceSlug() const override { return controller_->pairedWorkspaceSlug().get(); }
  std::shared_ptr<PushTokenUploading> makeTokenUploader() override;

 private:
  std::shared_ptr<RunnerController> controller_;
  Observable<RunnerStatus> status_;
};

// The runner controller as the tray panel and the tray item read it, each
// change once; the status line is computed again, on the main queue,
// whenever the pairing, the status, the keyring's or the sign-out's state
// changes.
class ControllerPanelRunner final : public PanelRunner {
 public:
  ControllerPanelRunner(MainQueue& queue, std::shared_ptr<RunnerController> controller);

  Observable<std::optional<ActiveWorkSnapshot>>& activeWork() override { return activeWork_; }
  Observable<bool>& isPaired() override { return paired_; }
  Observable<std::string>& statusText() override { return statusText_; }
  Observable<std::optional<std::string>>& pairedWorkspaceSlug() override { return slug_; }
  void cancelActiveWork() override { controller_->cancelActiveWork(); }

 private:
  std::shared_ptr<RunnerController> controller_;
  Observable<std::optional<ActiveWorkSnapshot>> activeWork_;
  Observable<bool> paired_;
  Observable<std::string> statusText_;
  Observable<std::optional<std::string>> slug_;
  Observable<std::tuple<bool, RunnerStatus, KeyringState, SignOutState>> pairedAndStatus_;
  Subscription following_;
};

}  // namespace bv
