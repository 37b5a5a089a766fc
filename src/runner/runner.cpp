/*
 * Holds the runner's construction, its lock-guarded state reads and its lifecycle commands.
 * Lifecycle changes go through update(), so status and active-work notices follow them. start()
 * creates the loop thread chained after any stopped loop. stop() moves the running loop into
 * stoppedLoop_, so the next start waits for it to end. pause() and resume() also launch a presence
 * report.
 */
#include "runner/runner.h"

#include <utility>

#include "core/concurrency/cancelled.h"
#include "core/errors/failure_text.h"
#include "core/log/log.h"

namespace bv {

const std::vector<SupportedStep>& Runner::defaultSupportedSteps() {
  static const std::vector<SupportedStep> steps{
      {StepKind::weeklyReviewMetrics, 1},
      {StepKind::weeklyReviewDraft, 1},
      {StepKind::chatTurn, 1},
  };
  return steps;
}

Runner::Runner(APIClient& client, Executors executors, std::vector<SupportedStep> supportedSteps, RunnerConfig config,
               std::shared_ptr<Clock> clock)
    : client_(client),
      executors_(std::move(executors)),
      supportedSteps_(std::move(supportedSteps)),
      config_(std::move(config)),
      clock_(std::move(clock)),
      presenceReports_(log::domain::runner, "presence report", "bv-presence") {}

Runner::~Runner() {
  {
    std::lock_guard lock(mutex_);
    // Setting shuttingDown_ under the lock keeps a concurrent start() from creating a new loop
    // after this point.
    shuttingDown_ = true;
    running_ = false;
  }
  // Asked now so that they end beside the presence reports; the members join
  // every thread as they go.
  loop_.requestStop();
  stoppedLoop_.requestStop();
}

// Reading state.

bool Runner::serverPaused() const {
  std::lock_guard lock(mutex_);
  return serverPaused_;
}

RunnerStatus Runner::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

std::optional<ActiveWorkSnapshot> Runner::activeWork() const {
  std::lock_guard lock(mutex_);
  return activeWorkLocked();
}

bool Runner::isLocked() const {
  std::lock_guard lock(mutex_);
  return locked_;
}

DevicePowerState Runner::powerSnapshot() const { return config_.powerProvider(); }

// Lifecycle.

void Runner::start() {
  update([this] {
    if (running_ || shuttingDown_ || signingOut_) return;
    running_ = true;
    paused_ = false;
    // A failure other than Cancelled is logged and ends the thread while running_ stays true, so
    // start() returns early until stop() clears it. Cancelled is rethrown rather than logged as a
    // failure.
    loop_ = WorkerThread::after(std::move(stoppedLoop_), "bv-runner", [this](std::stop_token stop) {
      try {
        loop(std::move(stop));
      } catch (const Cancelled&) {
        throw;
      } catch (...) {
        log::error(log::domain::runner, "the work loop failed: " + currentFailureText() +
                                            "; no steps are claimed until the runner is stopped and started again");
      }
    });
  });
}

void Runner::stop() {
  update([this] {
    running_ = false;
    reportedAvailability_.reset();
    // Bumping the epoch keeps a report already in flight from counting as reported for the next
    // run. Clearing reportedAvailability_ makes the next loop report again before it claims.
    ++presenceEpoch_;
    if (loop_.joinable()) {
      // The loop ends at its next check; a stopped step ends with it. The
      // next start waits for it.
      loop_.requestStop();
      stoppedLoop_ = std::move(loop_);
    }
  });
}

void Runner::setSigningOut(bool signingOut) {
  std::lock_guard lock(mutex_);
  signingOut_ = signingOut;
}

bool Runner::isSigningOut() const {
  std::lock_guard lock(mutex_);
  return signingOut_;
}

void Runner::pause() {
  update([this] { paused_ = true; });
  startPresencePing();
}

void Runner::resume() {
  update([this] {
    paused_ = false;
    locked_ = false;
  });
  startPresencePing();
}

}  // namespace bv
