#include "app/shell/runner_services.h"

#include <exception>
#include <string>
#include <utility>

#include "api/client/failure_log_text.h"
#include "api/identity/key_store_error.h"
#include "app/shell/gio_url_opener.h"
#include "app/shell/mac_capability_adapters.h"
#include "app/views/gtk_approval_dialogs.h"
#include "core/concurrency/cancelled.h"
#include "core/concurrency/sleeper.h"
#include "core/log/log.h"
#include "core/time/host_time_zone.h"
#include "localtools/command_tools.h"
#include "localtools/desktop/folder_name_search.h"
#include "localtools/desktop/mac_system_process_runner.h"
#include "localtools/desktop/shortcuts_folder.h"
#include "localtools/local_tool_executor.h"
#include "platform/linux/glib/glib_main_queue.h"
#include "platform/linux/secret/key_store_factory.h"
#include "platform/linux/tracker/tracker_search.h"
#include "runner/power_state_sampler.h"

namespace bv {

namespace {

// Between the asks of a keyring that has not answered; each ask waits for it too.
constexpr double kKeyringAskAgainSeconds = 1;

}  // namespace

RunnerServices::RunnerServices(Platform platform, const ShellConfig& config)
    : starts_(platform.starts),
      power_(platform.queue),
      signalSource_(platform.queue),
      inhibitor_(std::make_unique<LogindIdleInhibitor>()) {
  auto keyStore = chooseKeyStore(platform.quitting, platform.background);
  buildApprovedFolders(platform);
  buildMacTools(platform);
  // Over the app's transport, sampling this machine's power for its claims and
  // presence reports.
  auto localTools = std::make_shared<LocalToolExecutor>(folders_, std::make_shared<CommandTools>(), macTools_);
  runner_ = RunnerController::create(
      config.serverOrigin, std::move(keyStore),
      RunnerController::Parts{
          .queue = platform.queue,
          .defaults = platform.defaults,
          .transport = platform.http,
          .localTools = localTools,
          .runnerConfig =
              RunnerConfig{.powerProvider = [sampler = PowerStateSampler(power_),
                                             &defaults = platform.defaults] { return sampler.current(defaults); }},
          .mcpTransport = platform.localHttp,
          .restoreSessionOnAttach = true,
          // Chosen as the session's store is, on the worker that needs one.
          .revokeStoreFor = [](const std::string& slot,
                               std::optional<KeptIn> in) { return KeyStoreFactory::makeForRevoke(slot, in); },
          .serverAnswers = platform.serverAnswers,
          // Shared with the other running copies of this user.
          .sessionLock = KeyStoreFactory::sessionRefreshLock(),
      });
  shell_ = std::make_shared<ControllerShellRunner>(runner_);
  attention_ = std::make_shared<ControllerAttentionRunner>(runner_);
  push_ = std::make_shared<ControllerPushRunner>(runner_);
  panel_ = std::make_unique<ControllerPanelRunner>(platform.queue, runner_);
  // Rechecked every minute.
  keepAwake_ = std::make_shared<KeepAwakeController>(
      platform.queue, platform.defaults,
      KeepAwakeController::Platform{
          [this, &defaults = platform.defaults] { return PowerStateSampler(power_).current(defaults); },
          [this](const std::string& name) { return inhibitor_->create(name); },
          [this](KeepAwakeController::AssertionID id) { inhibitor_->release(id); },
          [this](std::function<void()> onChange) { return power_.watch(std::move(onChange)); },
      },
      KeepAwakeController::kDefaultRecheckSeconds);
  powerWiring_ = PowerWiring::create(platform.queue, *runner_, *keepAwake_, signalSource_);
  attentionModel_ = AttentionModel::create(platform.queue, clock_, platform.background, attention_, attention_);
  systemSignals_ = SystemSignals::create(platform.queue, signalSource_);
  // A keyring another program unlocks lets a locked session, sign-out or
  // revoke go on without "Unlock…".
  keyringUnlocks_ = std::make_unique<KeyringUnlocks>(platform.queue, [this] { runner_->keyringOpened(); });
  attentionModel_->followServer(*platform.serverAnswers);

  // What follows the pairing hears it once the saved session is read, which
  // happens while the window comes up; the claim loop, the threads and the
  // refreshes wait for its first frame.
  platform.starts.followPairing(runner_->sessionRestored(), runner_->isPaired());
  platform.starts.at(StartPoint::launch, [this] { runner_->readSession(); });
  platform.starts.at(StartPoint::firstFrame, [this] {
    power_.start();
    signalSource_.start();
    keepAwake_->start();
    runner_->startClaiming();
    keyringUnlocks_->start();
    attentionModel_->startBackgroundRefresh();
  });
}

void RunnerServices::followSystemSignals(CaptureClearing& captures, ComputerUseRestricting& computerUse) {
  starts_.at(StartPoint::firstFrame,
             [this, &captures, &computerUse] { systemSignals_->start(runner_->runner(), captures, &computerUse); });
}

std::shared_ptr<PendingKeyStore> RunnerServices::chooseKeyStore(std::stop_token quitting, BackgroundWork& background) {
  // The key store for the bundle's service name: the Secret Service when one
  // answers (taking in what a launch without it left in files), else files.
  // A sign-out deletes from both. Probing the bus and moving the secrets can
  // wait on the keyring daemon and its prompts: that happens on a worker
  // while the window comes up, and a quit does not wait for it.
  auto keyStore = std::make_shared<PendingKeyStore>(std::move(quitting));
  background.run([keyStore](std::stop_token stop) {
    try {
      // A keyring that doesn't answer in time (a busy login) is asked again
      // until it does: the files are never taken in its place, and meanwhile
      // the app says it waits for it.
      for (bool told = false;;) {
        try {
          keyStore->supply(KeyStoreFactory::make());
          break;
        } catch (const KeyStoreError& error) {
          if (error.kind() != KeyStoreError::Case::keyringNotAnswering) throw;
          if (!std::exchange(told, true)) {
            log::warning(log::domain::platform, std::string("the keyring has not answered (") + error.what() +
                                                    "); asking it again until it does");
            keyStore->notAnsweringYet();
          }
          RealSleeper().sleep(kKeyringAskAgainSeconds, stop);
        }
      }
    } catch (const Cancelled&) {
      // Quitting: nothing may wait on the store any longer.
      keyStore->fail(std::current_exception());
      throw;
    } catch (...) {
      log::error(log::domain::platform, "cannot open a key store (" + failureLogText(std::current_exception()) +
                                            "); this computer starts signed out and cannot pair");
      keyStore->fail(std::current_exception());
    }
  });
  return keyStore;
}

void RunnerServices::buildApprovedFolders(Platform& platform) {
  // The prompts hold the store weakly.
  folders_ = std::make_shared<LocalWorkspaceStore>(platform.defaults, platform.queue, clock_);
  auto dialogs = std::make_shared<GtkApprovalDialogs>(platform.promptParent, platform.activate);
  prompts_ = ApprovalPrompts::create(platform.queue, dialogs, folders_, &GLibMainQueue::isMainThread);
  folders_->setApprovalPrompter(prompts_);
  folders_->setCommandApprovalPrompter(prompts_);
}

void RunnerServices::buildMacTools(Platform& platform) {
  // The "mac_" tools over this desktop: Tracker's file index (the folder
  // search where it does not answer), the shortcuts folder, Evolution Data
  // Server, the app's notification center and GIO.
  macPreferences_ = std::make_shared<MacCapabilityStore>(platform.defaults);
  // The user's zone, read once, so that calendars and reminders place times
  // in the same one.
  const std::string timeZone = hostTimeZone();
  macEvents_ = std::make_shared<EdsMacStore>(timeZone);
  macTools_ = std::make_shared<MacCapabilityExecutor>(MacCapabilityExecutor::Collaborators{
      .store = folders_,
      .preferences = macPreferences_,
      .search = std::make_shared<TrackerSearch>(std::make_shared<FolderNameSearch>(steadyClock_)),
      .shortcuts = std::make_shared<ShortcutsFolder>(ShortcutsFolder::defaultFolder(),
                                                     std::make_shared<MacSystemProcessRunner>()),
      .events = macEvents_,
      .notifier = std::make_shared<CenterMacNotifier>(platform.queue, platform.notifications),
      .opener = std::make_shared<UrlMacOpener>(std::make_shared<GioUrlOpener>()),
      .rateLimiter = std::make_shared<MacRateLimiter>(5, 600, steadyClock_),
      .clock = std::make_shared<SystemClock>(),
      .timeZone = [timeZone] { return timeZone; },
  });
}

}  // namespace bv
