/*
 * Adapts one shared runner controller to the narrower runner interfaces that the shell, the
 * attention poll, the notifications and the tray panel each read. The push and panel adapters wrap
 * the controller's observables in removeDuplicates, so their subscribers see each value once. The
 * panel adapter also keeps its own status text, because the controller gives that text only as a
 * plain string. It reads that text again whenever the pairing, status, keyring or sign-out state
 * changes.
 */
#include "app/model/shell/controller_adapters.h"

#include "core/concurrency/observable_operators.h"
#include "runner/runner_push_token_uploader.h"

namespace bv {

ControllerShellRunner::ControllerShellRunner(std::shared_ptr<RunnerController> controller)
    : controller_(std::move(controller)) {}

bool ControllerAttentionRunner::isPausedOrStopped() const {
  // Reads the status once, so both comparisons test the same value.
  const auto status = controller_->status().get();
  return status == RunnerStatus::paused || status == RunnerStatus::stopped;
}

ControllerPushRunner::ControllerPushRunner(std::shared_ptr<RunnerController> controller)
    : controller_(std::move(controller)), status_(removeDuplicates(controller_->status())) {}

std::shared_ptr<PushTokenUploading> ControllerPushRunner::makeTokenUploader() {
  return std::make_shared<RunnerPushTokenUploader>(controller_);
}

ControllerPanelRunner::ControllerPanelRunner(MainQueue& queue, std::shared_ptr<RunnerController> controller)
    : controller_(std::move(controller)),
      activeWork_(removeDuplicates(controller_->activeWork())),
      paired_(removeDuplicates(controller_->isPaired())),
      statusText_(queue, controller_->statusText()),
      slug_(removeDuplicates(controller_->pairedWorkspaceSlug())),
      pairedAndStatus_(combineLatest(controller_->isPaired(), controller_->status(), controller_->keyringState(),
                                     controller_->signOutState())) {
  // The subscription lives in following_, so the callback's use of this ends with the adapter.
  following_ = pairedAndStatus_.subscribe([this](const std::tuple<bool, RunnerStatus, KeyringState, SignOutState>&) {
    const std::string text = controller_->statusText();
    // Sets the text only when it differs, so a state change that leaves the text the same wakes no
    // statusText_ subscriber.
    if (text != statusText_.get()) statusText_.set(text);
  });
}

}  // namespace bv
