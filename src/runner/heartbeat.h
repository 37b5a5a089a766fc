#pragma once

#include <stop_token>

#include "runner/step_execution.h"

namespace bv {

// The heartbeat beside an executing step: every heartbeatSeconds it tells the
// server the step is alive and stores the answer's directive in the
// execution. Failed heartbeats change nothing. Runs until `stop`, then ends
// in bv::Cancelled.
void runHeartbeat(StepExecution& execution, std::stop_token stop);

}  // namespace bv
