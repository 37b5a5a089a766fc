#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "api/key_storing.h"
#include "app/model/attention_sources.h"
#include "app/notifications/push_sources.h"
#include "app/panel/panel_sources.h"
#include "app/shell/shell_runner.h"
#include "core/concurrency/main_queue.h"
#include "core/concurrency/observable.h"
#include "localtools/local_tool_executor.h"
#include "runner/runner_power_link.h"
#include "runner/system_signal_targets.h"

namespace bv {

// Stands where the runner controller goes until it exists: it holds what
// the controller will be built from (the key store and the local tool
// executor), is never paired, and does nothing when asked to pause, resume,
// sign out or report. Main thread.
class RunnerControllerStandIn final : public ShellRunner,
                                      public RunnerSystemEvents,
                                      public AttentionRunner,
                                      public InputRequestFetching {
 public:
  RunnerControllerStandIn(MainQueue& queue, std::string origin, std::unique_ptr<KeyStoring> keyStore,
                          std::shared_ptr<LocalToolExecutor> localTools);

  // RunnerControlling, AttentionRunner.
  bool isPaired() const override { return false; }
  void pause() override {}
  void resume() override {}
  void signOut() override {}
  // ShellRunner.
  void attach() override {}
  std::string statusText() const override { return "Not paired"; }
  std::optional<std::string> pairedWorkspaceSlug() const override { return std::nullopt; }
  bool hasActiveWork() const override { return false; }
  // RunnerSystemEvents.
  void systemWillSleep() override {}
  void systemDidWake() override {}
  void sessionLocked() override {}
  void sessionUnlocked() override {}
  // AttentionRunner.
  bool isPausedOrStopped() const override { return false; }
  // InputRequestFetching: never reached, the poll asks only while paired.
  InputRequestList inputRequests(std::stop_token stop) override;

  // What the power wiring, the notifications and the tray panel follow.
  RunnerPowerLink& powerLink() { return powerLink_; }
  PushRunner& pushRunner() { return push_; }
  PanelRunner& panelRunner() { return panel_; }

  const std::string& origin() const { return origin_; }
  KeyStoring& keyStore() { return *keyStore_; }
  const std::shared_ptr<LocalToolExecutor>& localTools() const { return localTools_; }

 private:
  class PowerLink final : public RunnerPowerLink {
   public:
    explicit PowerLink(MainQueue& queue) : paired_(queue, false), status_(queue, RunnerStatus::notPaired) {}
    const Observable<bool>& isPaired() const override { return paired_; }
    const Observable<RunnerStatus>& status() const override { return status_; }
    void reportPresenceNow() override {}
    Observable<RunnerStatus>& mutableStatus() { return status_; }

   private:
    Observable<bool> paired_;
    Observable<RunnerStatus> status_;
  };

  class Push final : public PushRunner {
   public:
    explicit Push(PowerLink& link) : link_(link) {}
    Observable<RunnerStatus>& status() override { return link_.mutableStatus(); }
    bool isPaired() const override { return false; }
    std::optional<std::string> pairedWorkspaceSlug() const override { return std::nullopt; }
    // Never asked: a token is uploaded only while paired.
    std::shared_ptr<PushTokenUploading> makeTokenUploader() override { return nullptr; }

   private:
    PowerLink& link_;
  };

  class Panel final : public PanelRunner {
   public:
    explicit Panel(MainQueue& queue)
        : activeWork_(queue, std::nullopt), paired_(queue, false), statusText_(queue, "Not paired"),
          slug_(queue, std::nullopt) {}
    Observable<std::optional<ActiveWorkSnapshot>>& activeWork() override { return activeWork_; }
    Observable<bool>& isPaired() override { return paired_; }
    Observable<std::string>& statusText() override { return statusText_; }
    Observable<std::optional<std::string>>& pairedWorkspaceSlug() override { return slug_; }
    void cancelActiveWork() override {}

   private:
    Observable<std::optional<ActiveWorkSnapshot>> activeWork_;
    Observable<bool> paired_;
    Observable<std::string> statusText_;
    Observable<std::optional<std::string>> slug_;
  };

  const std::string origin_;
  const std::unique_ptr<KeyStoring> keyStore_;
  const std::shared_ptr<LocalToolExecutor> localTools_;
  PowerLink powerLink_;
  Push push_{powerLink_};
  Panel panel_;
};

}  // namespace bv
