/*
 * Adapts the runner, keep-awake and quick-capture controllers to the settings' read interfaces,
 * mostly by forwarding each call. The runner adapter takes paired state, status and slug from the
 * tray's panel, but derives its own unpair failure from the controller's sign-out state,
 * deduplicated into source_ and followed while following_ lives. The keep-awake adapter likewise
 * keeps deduplicated copies of the mode and status line. All run on the main thread and hold
 * references, so the controllers and panel must outlive them.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/model/panel/panel_sources.h"
#include "app/settings/this_mac/settings_window_sources.h"
#include "core/concurrency/subscription.h"
#include "quickcapture/quick_capture_controller.h"
#include "runner/keep_awake_controller.h"
#include "runner/runner_controller.h"

namespace bv {

// The runner controller for the settings: the tray's view of it, and the
// failure of its last sign-out. Main thread.
class ControllerSettingsRunner final : public SettingsRunner {
 public:
  ControllerSettingsRunner(MainQueue& queue, PanelRunner& panel, const RunnerController& controller);

  Observable<bool>& isPaired() override { return panel_.isPaired(); }
  Observable<std::string>& statusText() override { return panel_.statusText(); }
  Observable<std::optional<std::string>>& pairedWorkspaceSlug() override { return panel_.pairedWorkspaceSlug(); }
  // Set only by the subscription on source_: none unless the sign-out state is blocked, and set
  // again even when the message repeats.
  Observable<std::optional<std::string>>& unpairFailure() override { return failure_; }

 private:
  PanelRunner& panel_;
  Observable<SignOutState> source_;
  Observable<std::optional<std::string>> failure_;
  // Declared last, so it is destroyed first, ending the callback that captures this before the
  // observables go.
  Subscription following_;
};

// The keep-awake controller for the settings. Main thread.
class ControllerSettingsKeepAwake final : public SettingsKeepAwake {
 public:
  explicit ControllerSettingsKeepAwake(KeepAwakeController& controller);

  Observable<KeepAwakeMode>& mode() override { return mode_; }
  Observable<std::string>& statusLine() override { return statusLine_; }
  void setMode(KeepAwakeMode mode) override { controller_.setMode(mode); }

 private:
  KeepAwakeController& controller_;
  Observable<KeepAwakeMode> mode_;
  Observable<std::string> statusLine_;
};

// The quick-capture controller for the settings. Main thread.
class ControllerSettingsQuickCapture final : public SettingsQuickCapture {
 public:
  ControllerSettingsQuickCapture(QuickCaptureController& controller, std::string command)
      : controller_(controller), command_(std::move(command)) {}

  bool isHotKeyEnabled() const override { return controller_.isHotKeyEnabled(); }
  Observable<bool>& hotKeyActive() override { return controller_.hotKeyActive(); }
  Observable<std::optional<std::string>>& hotKeyProblem() override { return controller_.hotKeyProblem(); }
  Observable<HotKeyStatus>& hotKeyStatus() override { return controller_.hotKeyStatus(); }
  // A copy of the command given at construction.
  std::string desktopShortcutCommand() const override { return command_; }
  void setHotKeyEnabled(bool enabled) override { controller_.setHotKeyEnabled(enabled); }
  void show() override { controller_.show(); }

 private:
  QuickCaptureController& controller_;
  std::string command_;
};

}  // namespace bv
