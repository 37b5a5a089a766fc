#pragma once

#include "core/concurrency/observable.h"
#include "runner/runner_status.h"

namespace bv {

// What the power wiring follows and asks of the runner controller.
class RunnerPowerLink {
 public:
  virtual ~RunnerPowerLink() = default;
  virtual const Observable<bool>& isPaired() const = 0;
  virtual const Observable<RunnerStatus>& status() const = 0;
  // Has the runner report its presence now, with a fresh power sample, then
  // refreshes the controller's status. Main thread; returns at once.
  virtual void reportPresenceNow() = 0;
};

}  // namespace bv
