/*
 * Runs the heartbeat loop for one claimed step: it waits, sends the claim's attempt and generation
 * to the server, and hands each answered directive to the execution.
 */
#include "runner/heartbeat.h"

#include "core/concurrency/cancelled.h"
#include "core/errors/failure_text.h"
#include "core/log/log.h"
#include "core/text/number_text.h"

namespace bv {

void runHeartbeat(StepExecution& execution, std::stop_token stop) {
  const ClaimDescriptor& claim = execution.claim();
  const HeartbeatRequest body{claim.attemptId, claim.generation};
  Sleeper& sleeper = *execution.config().sleep;
  // Sleeping comes first, so the first heartbeat goes out one interval after the loop starts; the
  // stop is checked on both sides of the sleep so a stop during it sends nothing.
  for (;;) {
    throwIfCancelled(stop);
    sleeper.sleep(execution.config().heartbeatSeconds, stop);
    throwIfCancelled(stop);
    HeartbeatResponse answer;
    try {
      answer = execution.client().heartbeat(claim.runId, claim.workerId, body, stop);
    } catch (const Cancelled&) {
      throw;
    } catch (...) {
      // A lost heartbeat leaves the step running; the next one is due as usual.
      log::warning(log::domain::runner, "heartbeat for " + stepLogName(claim) + " failed: " + currentFailureText() +
                                            "; trying again in " +
                                            text::shortestDecimal(execution.config().heartbeatSeconds) + " s");
      continue;
    }
    // Only a successful answer reaches this line; a failed heartbeat continues past it and keeps
    // the previous directive.
    execution.setDirective(answer.directive);
  }
}

}  // namespace bv
