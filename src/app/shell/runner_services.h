#pragma once

#include <memory>
#include <stop_token>

#include <gtkmm.h>

#include "api/client/http_transport.h"
#include "api/client/server_answers.h"
#include "api/identity/pending_key_store.h"
#include "app/model/app/shell_config.h"
#include "app/model/attention/attention_model.h"
#include "app/model/prompts/approval_prompts.h"
#include "app/model/shell/controller_adapters.h"
#include "app/shell/deferred_power_source.h"
#include "app/shell/start_schedule.h"
#include "core/concurrency/background_work.h"
#include "core/concurrency/clock.h"
#include "core/concurrency/monotonic_clock.h"
#include "localtools/desktop/mac_capability_executor.h"
#include "localtools/desktop/mac_capability_store.h"
#include "localtools/local_workspace_store.h"
#include "platform/linux/eds/eds_mac_store.h"
#include "platform/linux/power/logind_idle_inhibitor.h"
#include "platform/linux/secret/keyring_unlocks.h"
#include "platform/linux/signals/linux_system_signal_source.h"
#include "platform/services/user_notification_center.h"
#include "runner/keep_awake_controller.h"
#include "runner/power_wiring.h"
#include "runner/runner_controller.h"
#include "runner/system_signal_targets.h"
#include "runner/system_signals.h"

namespace bv {

// This computer's runner and what it runs: the key store (chosen on a
// worker), the approved folders with their prompts, the "mac_" tools, the
// runner controller with the views of it the app's parts take, what needs
// the user's attention, keep-awake and the system's sleep and lock signals.
// The runner reads the saved session at launch (the window shows whether
// this computer is paired); its claim loop, the power source's and the
// signals' threads, keep-awake and the attention refresh start after the
// main window's first frame. Main thread.
class RunnerServices {
 public:
  struct Platform {
    MainQueue& queue;
    Defaults& defaults;
    BackgroundWork& background;
    StartSchedule& starts;
    // Requested when the app quits: calls waiting on the key store end then.
    std::stop_token quitting;
    std::shared_ptr<UserNotificationCenter> notifications;
    // The app's one HTTP transport, whose connections the runner shares.
    std::shared_ptr<HTTPTransport> http;
    // What notes the server's answers to it.
    std::shared_ptr<ServerAnswers> serverAnswers;
    // The same connections, for the local tool server (whose answers are
    // not the workspace server's).
    std::shared_ptr<HTTPTransport> localHttp;
    // The window an approval prompt is shown over, and bringing the app forward.
    std::function<Gtk::Window*()> promptParent;
    std::function<void()> activate;
  };

  RunnerServices(Platform platform, const ShellConfig& config);
  RunnerServices(const RunnerServices&) = delete;
  RunnerServices& operator=(const RunnerServices&) = delete;

  const std::shared_ptr<RunnerController>& controller() const { return runner_; }
  const std::shared_ptr<ControllerShellRunner>& shell() const { return shell_; }
  const std::shared_ptr<ControllerAttentionRunner>& attention() const { return attention_; }
  const std::shared_ptr<ControllerPushRunner>& push() const { return push_; }
  ControllerPanelRunner& panel() { return *panel_; }
  const std::shared_ptr<KeepAwakeController>& keepAwake() const { return keepAwake_; }
  // The workspace's requests for input, refreshed from the first frame on.
  const std::shared_ptr<AttentionModel>& attentionModel() const { return attentionModel_; }
  // Sleep, wake, session and screen-lock signals reach the runner, the
  // waiting captures and the computer-use session from the first frame on.
  // Once.
  void followSystemSignals(CaptureClearing& captures, ComputerUseRestricting& computerUse);
  const std::shared_ptr<LocalWorkspaceStore>& folders() const { return folders_; }
  const std::shared_ptr<MacCapabilityStore>& macPreferences() const { return macPreferences_; }
  const std::shared_ptr<EdsMacStore>& macEvents() const { return macEvents_; }
  const std::shared_ptr<MacCapabilityExecutor>& macTools() const { return macTools_; }
  // Ends every approval wait; part of quitting.
  void shutDownPrompts() { prompts_->shutDown(); }

 private:
  std::shared_ptr<PendingKeyStore> chooseKeyStore(std::stop_token quitting, BackgroundWork& background);
  void buildApprovedFolders(Platform& platform);
  void buildMacTools(Platform& platform);

  StartSchedule& starts_;
  SystemClock clock_;
  SteadyClock steadyClock_;
  DeferredPowerSource power_;
  LinuxSystemSignalSource signalSource_;
  std::unique_ptr<LogindIdleInhibitor> inhibitor_;
  std::shared_ptr<LocalWorkspaceStore> folders_;
  std::shared_ptr<ApprovalPrompts> prompts_;
  // The "mac_" tools and their stores, which the settings sections show too.
  std::shared_ptr<MacCapabilityStore> macPreferences_;
  std::shared_ptr<EdsMacStore> macEvents_;
  std::shared_ptr<MacCapabilityExecutor> macTools_;
  std::shared_ptr<RunnerController> runner_;
  std::shared_ptr<ControllerShellRunner> shell_;
  std::shared_ptr<ControllerAttentionRunner> attention_;
  std::shared_ptr<ControllerPushRunner> push_;
  std::unique_ptr<ControllerPanelRunner> panel_;
  std::shared_ptr<KeepAwakeController> keepAwake_;
  std::shared_ptr<PowerWiring> powerWiring_;
  std::shared_ptr<AttentionModel> attentionModel_;
  std::shared_ptr<SystemSignals> systemSignals_;
  // Last: it stops listening before the runner it tells goes.
  std::unique_ptr<KeyringUnlocks> keyringUnlocks_;
};

}  // namespace bv
