#pragma once

#include <memory>

#include "core/concurrency/main_queue.h"
#include "core/concurrency/subscription.h"
#include "runner/system_signal_source.h"
#include "runner/system_signal_targets.h"

namespace bv {

// Passes sleep, wake, session and screen-lock signals to the runner, clears
// the waiting captures and restricts computer use. Main thread; once started
// it follows the signals for as long as it exists.
class SystemSignals : public std::enable_shared_from_this<SystemSignals> {
 public:
  static std::shared_ptr<SystemSignals> create(MainQueue& queue, SystemSignalSource& source);
  ~SystemSignals();
  SystemSignals(const SystemSignals&) = delete;
  SystemSignals& operator=(const SystemSignals&) = delete;

  // The targets must outlive this object; the main-thread part of a signal
  // still queued when it goes is dropped. A second call does nothing.
  void start(RunnerSystemEvents& runner, CaptureClearing& captures, ComputerUseRestricting* computerUse);

  // Follow the last signals; both start false whatever the state at launch.
  bool isLocked() const { return isLocked_; }
  bool isSleeping() const { return isSleeping_; }

 private:
  SystemSignals(MainQueue& queue, SystemSignalSource& source);

  void deliver(SystemSignal signal, const SleepHold& hold, RunnerSystemEvents& runner, CaptureClearing& captures,
               ComputerUseRestricting* computerUse);

  MainQueue& queue_;
  SystemSignalSource& source_;
  bool started_ = false;
  Subscription tokens_;
  bool isLocked_ = false;
  bool isSleeping_ = false;
};

}  // namespace bv
