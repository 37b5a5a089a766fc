#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "computeruse/ax_records.h"
#include "computeruse/computer_use_action.h"
#include "computeruse/computer_use_backend.h"
#include "computeruse/computer_use_error.h"
#include "computeruse/computer_use_session.h"
#include "core/concurrency/background_work.h"
#include "core/concurrency/clock.h"
#include "core/concurrency/main_queue.h"
#include "core/concurrency/observable.h"
#include "runner/system_signal_targets.h"

namespace bv {

// The one computer-use session of the app: observes another application's
// focused window, arms a session for it, and ends it on the kill switch, a
// stop, a screen lock or sleep. It performs no action on the target.
//
// Main thread. The accessibility service blocks on other applications, so
// the trust check and the snapshot run on a worker and their outcome comes
// back on the main queue; `done` is always called on the main thread (at
// once when the session is locked).
class ComputerUseController final : public ComputerUseRestricting,
                                    public std::enable_shared_from_this<ComputerUseController> {
 public:
  using ObserveResult = std::variant<ObservedWindowState, ComputerUseError>;
  using ObserveDone = std::function<void(const ObserveResult&)>;
  using ArmDone = std::function<void(const std::optional<ComputerUseError>&)>;
  struct Applications {
    bool trusted = false;
    std::vector<RunningAppChoice> apps;
  };

  // The blocking work runs on a thread of the controller's own for each piece.
  static std::shared_ptr<ComputerUseController> create(MainQueue& queue, std::unique_ptr<ComputerUseBackend> backend,
                                                       Clock& clock);
  // The blocking work runs on `work`, which outlives the controller.
  static std::shared_ptr<ComputerUseController> create(MainQueue& queue, std::unique_ptr<ComputerUseBackend> backend,
                                                       Clock& clock, BackgroundWork& work);
  ~ComputerUseController() override;
  ComputerUseController(const ComputerUseController&) = delete;
  ComputerUseController& operator=(const ComputerUseController&) = delete;

  Observable<SessionState> state;
  Observable<std::optional<ObservedWindowState>> lastObservation;
  // Nothing appends to it in this build.
  Observable<std::vector<ComputerUseStepLog>> stepLog;
  Observable<std::optional<std::string>> currentStepLabel;
  Observable<bool> isLocked;
  Observable<bool> isSleeping;

  // Fails with sessionLocked while locked or asleep, accessibilityNotTrusted
  // without trust, or the backend's error (the last observation then stays).
  void observe(std::int32_t pid, const std::string& appName, std::int64_t maxDepth, std::int64_t maxNodes,
               ObserveDone done);
  // Arms a new session (replacing any), with at least one step; fails as
  // observe does before reading anything.
  void arm(std::int32_t pid, const std::string& appName, std::optional<AXRect> windowFrame, std::int64_t maxSteps,
           double idleTimeoutSeconds, ArmDone done);
  // An armed session becomes aborted with the reason; otherwise disarmed.
  void disarm(const std::string& reason);
  void setSystemRestricted(bool locked, bool sleeping) override;

  // The trust check and the applications the user can pick.
  void listApplications(std::function<void(const Applications&)> done);

 private:
  ComputerUseController(MainQueue& queue, std::unique_ptr<ComputerUseBackend> backend, Clock& clock,
                        BackgroundWork* work);

  bool restricted() const { return isLocked.get() || isSleeping.get(); }
  // Runs `job` off the main thread and `deliver` with its outcome back on
  // it; `refused` at once instead when no worker can take the job.
  template <class Job, class Deliver>
  void runBlocking(std::string what, Job job, Deliver deliver, const std::function<void()>& refused);
  void finishObserve(const ObserveResult& outcome, const ObserveDone& done);
  void finishArm(bool trusted, std::int32_t pid, const std::string& appName, std::optional<AXRect> windowFrame,
                 std::int64_t maxSteps, double idleTimeoutSeconds, const ArmDone& done);

  MainQueue& queue_;
  // Shared with the jobs, which may outlive the controller on a worker
  // that is not its own.
  const std::shared_ptr<ComputerUseBackend> backend_;
  Clock& clock_;
  // Null when the work is not the controller's own. After the backend: its
  // threads are stopped and joined before the backend goes.
  std::unique_ptr<ThreadedBackgroundWork> ownWork_;
  BackgroundWork& work_;
};

}  // namespace bv
