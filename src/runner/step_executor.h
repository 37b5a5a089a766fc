#pragma once

#include <stop_token>

#include "runner/step_error.h"
#include "runner/step_execution.h"

namespace bv {

// Executes claimed steps of one kind. The runner keeps the heartbeat going
// beside run() and clears its active work when run() ends.
class StepExecutor {
 public:
  virtual ~StepExecutor() = default;
  // Runs one claimed step: reads the directive, registers cancellable work,
  // reports progress, releases and commits through `execution`. `stop` is the
  // cancellation of the task running the step (the runner's stop); a stop
  // ends the run in bv::Cancelled. Other failures pass through the runner
  // unchanged.
  virtual void run(StepExecution& execution, std::stop_token stop) = 0;
};

}  // namespace bv
