/*
 * Keeps keep-awake in step with the runner and the system. A combined paired-and-status stream
 * decides whether the runner counts as active, a wake signal forces a re-evaluation, and a
 * power-relevant change from keep-awake schedules a delayed presence report on the main queue. The
 * constructor is private so that create() can install the keep-awake callback once a shared_ptr
 * owns the object, which weak_from_this() needs. A pending report is cancelled when the wiring is
 * destroyed.
 */
#include "runner/power_wiring.h"

#include "core/concurrency/observable_operators.h"

namespace bv {

bool runnerCountsAsActive(bool isPaired, RunnerStatus status) {
  return isPaired && status != RunnerStatus::stopped && status != RunnerStatus::notPaired &&
         status != RunnerStatus::paused;
}

PowerWiring::PowerWiring(MainQueue& queue, RunnerPowerLink& runner, KeepAwakeController& keepAwake,
                         SystemSignalSource& signals)
    : queue_(queue),
      runner_(runner),
      keepAwake_(keepAwake),
      pairedAndStatus_(combineLatest(runner.isPaired(), runner.status())) {
  // Subscriptions end with this object, so `this` is valid in their calls.
  runnerState_ = pairedAndStatus_.subscribe([this](const std::tuple<bool, RunnerStatus>& value) {
    const bool active = runnerCountsAsActive(std::get<0>(value), std::get<1>(value));
    // Keep-awake is touched only when the derived flag changes, so status values that map to the
    // same answer cause no re-evaluation.
    if (active == keepAwake_.runnerActive()) return;
    keepAwake_.setRunnerActive(active);
    keepAwake_.reevaluate();
  });
  wake_ = signals.watch([this](SystemSignal signal, const SleepHold&) {
    if (signal == SystemSignal::didWake) keepAwake_.reevaluate();
  });
}

std::shared_ptr<PowerWiring> PowerWiring::create(MainQueue& queue, RunnerPowerLink& runner,
                                                 KeepAwakeController& keepAwake, SystemSignalSource& signals) {
  std::shared_ptr<PowerWiring> wiring(new PowerWiring(queue, runner, keepAwake, signals));
  // Keep-awake may outlive the wiring: it holds it weakly.
  keepAwake.setOnPowerRelevantChange([weak = wiring->weak_from_this()] {
    if (auto self = weak.lock()) self->reportPresenceSoon();
  });
  return wiring;
}

PowerWiring::~PowerWiring() {
  if (presenceWork_) presenceWork_->cancel();
}

void PowerWiring::reportPresenceSoon() {
  // Cancelling the previous job before posting collapses a burst into one report, sent
  // kPresenceDelaySeconds after the last call.
  if (presenceWork_) presenceWork_->cancel();
  presenceWork_ = queue_.postAfter(kPresenceDelaySeconds, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->runner_.reportPresenceNow();
  });
}

}  // namespace bv
