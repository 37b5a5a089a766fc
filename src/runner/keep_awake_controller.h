#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "api/records/device_power_state.h"
#include "core/concurrency/main_queue.h"
#include "core/concurrency/observable.h"
#include "core/concurrency/subscription.h"
#include "core/settings/defaults.h"
#include "runner/power_readings.h"

namespace bv {

// Holds one assertion against idle system sleep while this machine's runner
// is active and the user's mode and the power rules allow it, and publishes a
// status line for the settings. Main thread only.
class KeepAwakeController {
 public:
  using AssertionID = std::uint32_t;

  // The platform's side. The composition root passes the real ones.
  struct Platform {
    std::function<DevicePowerState()> samplePower;
    // Takes the assertion's name; 0 means the system refused.
    std::function<AssertionID(const std::string& name)> createAssertion;
    std::function<void(AssertionID)> releaseAssertion;
    // May be empty: then only the recheck timer notices power changes.
    PowerChangeWatch watchPowerChanges;
  };

  static constexpr const char* kAssertionName = "Brivanta keep-awake";
  static constexpr double kDefaultRecheckSeconds = 60;

  // Reads the mode from `defaults`. The interval must be positive.
  KeepAwakeController(MainQueue& queue, Defaults& defaults, Platform platform,
                      double recheckInterval = kDefaultRecheckSeconds);
  // Stops first, so no timer or notification outlives the controller and a
  // held assertion is released.
  ~KeepAwakeController();
  KeepAwakeController(const KeepAwakeController&) = delete;
  KeepAwakeController& operator=(const KeepAwakeController&) = delete;

  // Installs the power-change watch and the recheck timer, then evaluates.
  // A second call does nothing.
  void start();
  // Removes them and releases a held assertion; the status line and the
  // last power signature stay.
  void stop();
  void reevaluate();
  // Stores a changed mode and evaluates; the current mode writes nothing.
  void setMode(KeepAwakeMode mode);

  const Observable<KeepAwakeMode>& mode() const { return mode_; }
  const Observable<bool>& assertionHeld() const { return assertionHeld_; }
  const Observable<std::string>& statusLine() const { return statusLine_; }
  // Observers are called on the main queue with the current value first.
  [[nodiscard]] Subscription observeMode(std::function<void(const KeepAwakeMode&)> fn) {
    return mode_.subscribe(std::move(fn));
  }
  [[nodiscard]] Subscription observeAssertionHeld(std::function<void(const bool&)> fn) {
    return assertionHeld_.subscribe(std::move(fn));
  }
  [[nodiscard]] Subscription observeStatusLine(std::function<void(const std::string&)> fn) {
    return statusLine_.subscribe(std::move(fn));
  }

  // Set by the power wiring.
  bool runnerActive() const { return runnerActive_; }
  void setRunnerActive(bool active) { runnerActive_ = active; }
  // Called after an evaluation whose mode or power readings differ from the
  // previous one's.
  void setOnPowerRelevantChange(std::function<void()> callback) { onPowerRelevantChange_ = std::move(callback); }

 private:
  MainQueue& queue_;
  Defaults& defaults_;
  Platform platform_;
  double recheckInterval_;

  Observable<KeepAwakeMode> mode_;
  Observable<bool> assertionHeld_;
  Observable<std::string> statusLine_;
  std::function<void()> onPowerRelevantChange_;

  AssertionID assertionID_ = 0;
  // A refusal is logged once until an assertion is granted again.
  bool refusalLogged_ = false;
  bool runnerActive_ = false;
  bool started_ = false;
  Subscription powerWatch_;
  std::shared_ptr<MainQueueHandle> recheckTimer_;
  std::string lastSignature_;
};

}  // namespace bv
