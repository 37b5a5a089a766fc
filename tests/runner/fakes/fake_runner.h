#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/concurrency/main_queue.h"
#include "core/concurrency/observable.h"
#include "runner/runner_power_link.h"
#include "runner/system_signal_targets.h"

namespace bv::test {

// The runner controller as the power wiring sees it.
class FakeRunnerController final : public RunnerPowerLink {
 public:
  FakeRunnerController(MainQueue& queue, bool paired, RunnerStatus status)
      : isPaired_(queue, paired), status_(queue, status) {}

  const Observable<bool>& isPaired() const override { return isPaired_; }
  const Observable<RunnerStatus>& status() const override { return status_; }
  void reportPresenceNow() override { ++presenceReports; }

  void setPaired(bool paired) { isPaired_.set(paired); }
  void setStatus(RunnerStatus status) { status_.set(status); }

  int presenceReports = 0;

 private:
  Observable<bool> isPaired_;
  Observable<RunnerStatus> status_;
};

// The runner, the capture intake and computer use, writing what they are
// told into one log so that the order shows.
class SignalTargetsLog final : public RunnerSystemEvents, public CaptureClearing, public ComputerUseRestricting {
 public:
  void systemWillSleep(SleepHold hold) override {
    entries.push_back("runner.systemWillSleep");
    sleepHolds.push_back(std::move(hold));
  }
  void systemDidWake() override { entries.push_back("runner.systemDidWake"); }
  void sessionLocked() override { entries.push_back("runner.sessionLocked"); }
  void sessionUnlocked() override { entries.push_back("runner.sessionUnlocked"); }
  void clearAll() override { entries.push_back("captures.clearAll"); }
  void setSystemRestricted(bool locked, bool sleeping) override {
    entries.push_back(std::string("computerUse(locked=") + (locked ? "true" : "false") +
                      ", sleeping=" + (sleeping ? "true" : "false") + ")");
  }

  std::vector<std::string> take() { return std::exchange(entries, {}); }

  std::vector<std::string> entries;
  // The holds the runner was given, kept as a runner would while it reports.
  std::vector<SleepHold> sleepHolds;
};

}  // namespace bv::test
