#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "api/key_storing.h"
#include "app/model/attention_sources.h"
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

  // What the power wiring follows.
  RunnerPowerLink& powerLink() { return powerLink_; }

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

   private:
    Observable<bool> paired_;
    Observable<RunnerStatus> status_;
  };

  const std::string origin_;
  const std::unique_ptr<KeyStoring> keyStore_;
  const std::shared_ptr<LocalToolExecutor> localTools_;
  PowerLink powerLink_;
};

}  // namespace bv
