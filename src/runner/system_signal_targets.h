#pragma once

#include "runner/system_signal_source.h"

namespace bv {

// The runner's side of sleep, wake and lock. Each call returns at once: the
// runner records the change and reports its presence in its own context.
class RunnerSystemEvents {
 public:
  virtual ~RunnerSystemEvents() = default;
  // Keeps `hold` until the "sleeping" report has gone out or failed.
  virtual void systemWillSleep(SleepHold hold) = 0;
  virtual void systemDidWake() = 0;
  virtual void sessionLocked() = 0;
  virtual void sessionUnlocked() = 0;
};

// The intake of browser captures: drops the captures waiting for the user's
// confirmation. Main thread.
class CaptureClearing {
 public:
  virtual ~CaptureClearing() = default;
  virtual void clearAll() = 0;
};

// The computer-use session, restricted while the screen is locked or the
// machine sleeps. Main thread.
class ComputerUseRestricting {
 public:
  virtual ~ComputerUseRestricting() = default;
  virtual void setSystemRestricted(bool locked, bool sleeping) = 0;
};

}  // namespace bv
