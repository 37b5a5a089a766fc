#pragma once

#include <memory>
#include <tuple>

#include "core/concurrency/main_queue.h"
#include "core/concurrency/observable.h"
#include "core/concurrency/subscription.h"
#include "runner/keep_awake_controller.h"
#include "runner/runner_power_link.h"
#include "runner/runner_status.h"
#include "runner/system_signal_source.h"

namespace bv {

// Whether keep-awake counts the runner as active: paired, and running
// without a pause on this machine (a pause from the server still counts).
bool runnerCountsAsActive(bool isPaired, RunnerStatus status);

// Connects the runner controller to keep-awake: keep-awake follows whether
// the runner is active and re-evaluates on wake, and a presence report
// follows a change of the power situation. Does all its wiring in
// create(). Main thread; the others must outlive it.
class PowerWiring : public std::enable_shared_from_this<PowerWiring> {
 public:
  static constexpr double kPresenceDelaySeconds = 5;

  static std::shared_ptr<PowerWiring> create(MainQueue& queue, RunnerPowerLink& runner, KeepAwakeController& keepAwake,
                                             SystemSignalSource& signals);
  ~PowerWiring();
  PowerWiring(const PowerWiring&) = delete;
  PowerWiring& operator=(const PowerWiring&) = delete;

 private:
  PowerWiring(MainQueue& queue, RunnerPowerLink& runner, KeepAwakeController& keepAwake, SystemSignalSource& signals);

  // One report, five seconds after the last of a burst of calls.
  void reportPresenceSoon();

  MainQueue& queue_;
  RunnerPowerLink& runner_;
  KeepAwakeController& keepAwake_;
  Observable<std::tuple<bool, RunnerStatus>> pairedAndStatus_;
  Subscription runnerState_;
  Subscription wake_;
  std::shared_ptr<MainQueueHandle> presenceWork_;
};

}  // namespace bv
