#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <variant>
#include <vector>

#include "api/client/api_client.h"
#include "api/client/server_return_wait.h"
#include "api/records/claim_capture.h"
#include "api/records/claim_records.h"
#include "api/records/presence_records.h"
#include "core/concurrency/clock.h"
#include "core/concurrency/owned_threads.h"
#include "core/concurrency/worker_thread.h"
#include "runner/active_work.h"
#include "runner/poll_outcome.h"
#include "runner/runner_config.h"
#include "runner/runner_status.h"
#include "runner/step_executor.h"
#include "runner/system_signal_targets.h"

namespace bv {

// The work loop: claims steps from the server, runs each with the executor
// registered for its kind, and waits between claims with idle polls,
// server-given delays or an exponential backoff. Beside the loop it reports
// this machine's availability, derives one status for the user interface,
// publishes the step in progress and lets the user stop it.
//
// An actor: its lock guards only its state and is never held across a
// request, a wait or a callback, so every operation may be called from any
// thread while the loop waits. The loop runs on a thread the runner owns (a
// loop started after a stop begins once the stopped one has ended, so two
// loops never overlap);
// presence reports started by pause, resume and the system events run on
// threads of their own. Status and active-work callbacks are delivered one at
// a time in the order of the changes, outside the lock, from whichever thread
// is delivering: receivers must not block and move the value to their own
// thread.
class Runner final : public RunnerSystemEvents {
 public:
  using Executors = std::map<StepKind, std::shared_ptr<StepExecutor>>;
  using StatusCallback = std::function<void(RunnerStatus)>;
  using ActiveWorkCallback = std::function<void(const std::optional<ActiveWorkSnapshot>&)>;

  // The steps offered in claims by default, in this order.
  static const std::vector<SupportedStep>& defaultSupportedSteps();

  // The client must outlive the runner. `clock` dates the active work.
  Runner(APIClient& client, Executors executors, std::vector<SupportedStep> supportedSteps, RunnerConfig config,
         std::shared_ptr<Clock> clock = std::make_shared<SystemClock>());
  // Stops the loop and every presence report and waits for them.
  ~Runner() override;
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  bool serverPaused() const;
  RunnerStatus status() const;
  std::optional<ActiveWorkSnapshot> activeWork() const;
  bool isLocked() const;

  void setOnStatusChange(StatusCallback callback);
  void setOnActiveWorkChange(ActiveWorkCallback callback);

  // Gives the step executing now the directive stop; nothing when none runs.
  void cancelActiveWork();

  // These return at once.
  void start();
  void stop();
  void pause();
  void resume();
  // The hold is kept until the "sleeping" report has gone out or failed.
  void systemWillSleep(SleepHold hold) override;
  void systemDidWake() override;
  void sessionLocked() override;
  void sessionUnlocked() override;

  // While a sign-out of this computer waits, the runner speaks for no
  // device: start() does nothing, and no presence report or claim goes out,
  // whoever asks (pause, resume, the system's events, a capture).
  void setSigningOut(bool signingOut);
  bool isSigningOut() const;

  // A pairing completed: its device has had no presence report yet, whatever
  // was reported before. The loop reports again before its next claim, and a
  // running loop's report goes out at once.
  void pairingCompleted();

  // Sends one presence report now and waits for it. Its failure changes
  // nothing and is not reported; only a stop ends it in bv::Cancelled.
  void reportPresence(std::stop_token stop = {});
  DevicePowerState powerSnapshot() const;
  // Records the server's word on whether this runner is paused.
  void noteServerPaused(bool paused);
  // The server answered another request after claims failed: the loop's
  // backoff starts over and a wait for it ends now, so the status stops
  // saying the server is away as soon as a claim answers.
  void serverIsBack();
  // Tells `wait` how each claim ended, so that the server's return ends
  // only a backoff after claims that could not reach it. Before start().
  void followServer(std::shared_ptr<ServerReturnWait> wait);

  // One claim pass, with a capture when claiming a capture's metrics step.
  // A claimed step is run (or released) before it returns.
  PollOutcome pollOnce(const std::optional<ClaimCapture>& capture, std::stop_token stop);

  // Runs one claimed step with `executor`, with a heartbeat beside it, while
  // the runner shows it as the active work. The executor's failure, and a
  // stop, pass through unchanged.
  void execute(const ClaimDescriptor& claim, StepExecutor& executor, std::stop_token stop = {});

 private:
  // A change to announce, in order.
  using Notice = std::variant<RunnerStatus, std::optional<ActiveWorkSnapshot>>;
  // An execution in progress; the one that started last is the active work.
  struct Running {
    std::uint64_t id = 0;
    std::shared_ptr<StepExecution> execution;
    ActiveWorkSnapshot work;
  };
  // The wait a pass ends with: a jittered one is x × (1 + fraction × (2r − 1)).
  // One the server asked for is bounded by serverWait() once jittered.
  struct Wait {
    double seconds = 0;
    bool jittered = false;
    bool serverAsked = false;
  };

  // The claim loop (runner_claims.cpp).
  void loop(std::stop_token stop);
  void restPass(std::stop_token stop);
  // Takes the pass's outcome into the status and the error count, under the lock.
  Wait applyOutcomeLocked(const PollOutcome& outcome);
  double waitSeconds(const Wait& wait) const;
  // The wait after failed claims, which serverIsBack() ends early.
  void backOff(double seconds, std::stop_token stop);

  // Handing a claimed step to its executor (runner_execution.cpp).
  PollOutcome dispatch(const ClaimDescriptor& claim, std::stop_token stop);
  void finishExecution(std::uint64_t id);
  void updateActiveWorkLabel(std::uint64_t id, const std::string& label);

  // Presence (runner_presence.cpp).
  void pingPresence(std::stop_token stop);
  // `hold` is let go when the report has ended.
  void startPresencePing(SleepHold hold = {});
  PresenceAvailability availabilityLocked() const;

  // Status and notices (runner_notices.cpp).
  // Runs `change` under the lock, queues the status and active-work changes
  // it made, then announces them: every change that can move either goes
  // through here.
  void update(const std::function<void()>& change);
  void refreshStatusLocked();
  std::optional<ActiveWorkSnapshot> activeWorkLocked() const;
  // Announces the queued changes unless another thread is doing so.
  void deliverNotices();

  APIClient& client_;
  const Executors executors_;
  const std::vector<SupportedStep> supportedSteps_;
  const RunnerConfig config_;
  const std::shared_ptr<Clock> clock_;

  mutable std::mutex mutex_;
  bool running_ = false;
  bool paused_ = false;
  bool locked_ = false;
  bool sleeping_ = false;
  bool signingOut_ = false;
  std::optional<PresenceAvailability> reportedAvailability_;
  // Moves on at every stop, so that a report sent before it is not taken as
  // reported after it.
  std::uint64_t presenceEpoch_ = 0;
  std::int64_t consecutiveErrors_ = 0;
  // Ends the loop's backoff; none while the loop does not back off.
  std::optional<std::stop_source> endBackoff_;
  std::shared_ptr<ServerReturnWait> serverWait_;
  RunnerStatus baseStatus_ = RunnerStatus::stopped;
  bool serverPaused_ = false;
  RunnerStatus status_ = RunnerStatus::stopped;
  StatusCallback onStatusChange_;
  ActiveWorkCallback onActiveWorkChange_;
  std::vector<Running> executions_;
  std::uint64_t nextExecutionId_ = 0;
  std::deque<Notice> notices_;
  bool delivering_ = false;
  bool shuttingDown_ = false;

  // Last, so that they are stopped and joined before the state they use goes.
  WorkerThread loop_;
  // The last stopped loop, until a new loop takes it over: the new loop waits
  // for it to end before its first pass, so that two loops never overlap.
  WorkerThread stoppedLoop_;
  // Presence reports.
  OwnedThreads presenceReports_;
};

}  // namespace bv
