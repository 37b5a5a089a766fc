// Handing a claimed step to its executor, with a heartbeat beside it, while
// the runner shows it as the active work.
#include <algorithm>
#include <string>
#include <utility>

#include "core/concurrency/cancelled.h"
#include "core/errors/failure_text.h"
#include "core/log/log.h"
#include "core/scope/scope_guard.h"
#include "runner/heartbeat.h"
#include "runner/runner.h"

namespace bv {

// The step runs only when this runner offers its exact kind and version and holds a non-null
// executor for that kind; any other claim is released. Either way a failure is logged and the loop
// goes on, and only a Cancelled under the loop's own stop propagates.
PollOutcome Runner::dispatch(const ClaimDescriptor& claim, std::stop_token stop) {
  const bool offered = std::any_of(supportedSteps_.begin(), supportedSteps_.end(), [&](const SupportedStep& s) {
    return s.stepKind == claim.stepKind && s.stepVersion == claim.stepVersion;
  });
  const auto executor = executors_.find(claim.stepKind);
  if (offered && executor != executors_.end() && executor->second) {
    try {
      execute(claim, *executor->second, stop);
    } catch (const Cancelled&) {
      // The loop's own stop ends the loop; work cancelled by a directive
      // is a step that ended, not a failure.
      if (stop.stop_requested()) throw;
    } catch (...) {
      log::warning(log::domain::runner, stepLogName(claim) + " failed: " + currentFailureText() +
                                            "; the server may hand it out again, and the loop claims the next one");
    }
    return PollOutcome::of(PollOutcome::Kind::executed);
  }
  try {
    client_.release(claim.runId, claim.workerId, claim.attemptId, claim.generation, stop);
  } catch (const Cancelled&) {
    if (stop.stop_requested()) throw;
  } catch (...) {
    log::warning(log::domain::runner, "release of " + stepLogName(claim) +
                                          ", which this runner does not offer, failed: " + currentFailureText() +
                                          "; the server takes it back when its lease runs out");
  }
  return PollOutcome::of(PollOutcome::Kind::released);
}

void Runner::execute(const ClaimDescriptor& claim, StepExecutor& executor, std::stop_token stop) {
  // Ids come from a counter under the mutex, so overlapping executions each get a distinct id for
  // finishExecution and label updates to match.
  std::uint64_t id;
  {
    std::lock_guard lock(mutex_);
    id = ++nextExecutionId_;
  }
  const ActiveWorkSnapshot work{claim.runId, claim.stepKind, std::string(activeWorkLabel(claim.stepKind)),
                                clock_->now()};
  // The label callback captures the id, not the entry, so a label arriving after finishExecution
  // matches nothing and is dropped.
  auto execution = std::make_shared<StepExecution>(
      claim, client_, config_, [this, id](const std::string& label) { updateActiveWorkLabel(id, label); });
  // Pushed to the back: the newest execution is the one shown as active work and the one
  // cancelActiveWork stops.
  update([&] {
    baseStatus_ = RunnerStatus::working;
    executions_.push_back(Running{id, execution, work});
  });

  WorkerThread heartbeat("bv-heartbeat",
                         [execution](std::stop_token beat) { runHeartbeat(*execution, std::move(beat)); });
  // Runs whether run returns or throws: the heartbeat is stopped and joined before the entry goes,
  // so no beat outlives the step, and a heartbeat failure is only logged so that the guard never
  // throws.
  const ScopeGuard finish([&] {
    heartbeat.requestStop();
    try {
      heartbeat.join();
    } catch (...) {
      log::warning(log::domain::runner, "heartbeat of " + stepLogName(claim) + " failed: " + currentFailureText() +
                                            "; it had stopped beating before the step ended");
    }
    finishExecution(id);
  });
  executor.run(*execution, stop);
}

void Runner::finishExecution(std::uint64_t id) {
  // An earlier execution still running becomes the active work again.
  update([&] { std::erase_if(executions_, [id](const Running& r) { return r.id == id; }); });
}

void Runner::updateActiveWorkLabel(std::uint64_t id, const std::string& label) {
  update([&] {
    for (Running& running : executions_) {
      if (running.id == id) running.work.statusLabel = label;
    }
  });
}

// With nothing running this does nothing; the pointer is copied under the lock and the directive
// is set outside it.
void Runner::cancelActiveWork() {
  std::shared_ptr<StepExecution> current;
  {
    std::lock_guard lock(mutex_);
    if (!executions_.empty()) current = executions_.back().execution;
  }
  if (current) current->setDirective(HeartbeatDirective::stop);
}

}  // namespace bv
