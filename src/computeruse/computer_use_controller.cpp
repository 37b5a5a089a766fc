#include "computeruse/computer_use_controller.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/concurrency/cancelled.h"
#include "core/log/log.h"

namespace bv {

namespace {

ComputerUseError notTrusted() { return ComputerUseError(ComputerUseError::Case::accessibilityNotTrusted); }
ComputerUseError locked() { return ComputerUseError(ComputerUseError::Case::sessionLocked); }

// A failure the backend does not name (it reports its own as
// ComputerUseError): said in the log, reported as an action that failed.
ComputerUseError unexpected(const char* what, const std::exception& error) {
  log::warning(log::domain::computeruse, std::string(what) + " failed unexpectedly: " + error.what());
  return ComputerUseError::actionFailed(what);
}

}  // namespace

ComputerUseController::ComputerUseController(MainQueue& queue, std::unique_ptr<ComputerUseBackend> backend,
                                             Clock& clock, Worker worker)
    : state(queue, SessionState::disarmed()),
      lastObservation(queue, std::nullopt),
      stepLog(queue, {}),
      currentStepLabel(queue, std::nullopt),
      isLocked(queue, false),
      isSleeping(queue, false),
      queue_(queue),
      backend_(std::move(backend)),
      clock_(clock),
      worker_(std::move(worker)),
      self_(std::make_shared<ComputerUseController*>(this)),
      threads_(log::domain::computeruse, "accessibility work") {}

ComputerUseController::~ComputerUseController() { self_.reset(); }

bool ComputerUseController::runBlocking(std::function<void(std::stop_token)> job) {
  try {
    if (worker_) {
      worker_(std::move(job));
    } else {
      threads_.start(std::move(job));
    }
    return true;
  } catch (const std::exception& error) {
    log::warning(log::domain::computeruse, std::string("no worker could read the accessibility service: ") +
                                               error.what() + "; the request fails");
    return false;
  }
}

void ComputerUseController::observe(std::int32_t pid, const std::string& appName, std::int64_t maxDepth,
                                    std::int64_t maxNodes, ObserveDone done) {
  if (restricted()) return done(locked());
  const bool started =
      runBlocking([this, weak = std::weak_ptr(self_), pid, appName, maxDepth, maxNodes, done](std::stop_token stop) {
        ObserveResult outcome = notTrusted();
        try {
          if (backend_->isTrusted(stop)) outcome = backend_->observe(pid, appName, maxDepth, maxNodes, stop);
        } catch (const Cancelled&) {
          throw;
        } catch (const ComputerUseError& error) {
          outcome = error;
        } catch (const std::exception& error) {
          outcome = unexpected("observe", error);
        }
        throwIfCancelled(stop);
        queue_.post([weak, outcome = std::move(outcome), done] {
          if (auto self = weak.lock()) (*self)->finishObserve(outcome, done);
        });
      });
  if (!started) done(ComputerUseError::actionFailed("observe"));
}

void ComputerUseController::finishObserve(const ObserveResult& outcome, const ObserveDone& done) {
  // The screen locked while the window was read: the snapshot is dropped.
  if (restricted()) return done(locked());
  if (const auto* observed = std::get_if<ObservedWindowState>(&outcome)) lastObservation.set(*observed);
  done(outcome);
}

void ComputerUseController::arm(std::int32_t pid, const std::string& appName, std::optional<AXRect> windowFrame,
                                std::int64_t maxSteps, double idleTimeoutSeconds, ArmDone done) {
  if (restricted()) return done(locked());
  const bool started = runBlocking([this, weak = std::weak_ptr(self_), pid, appName, windowFrame, maxSteps,
                                    idleTimeoutSeconds, done](std::stop_token stop) {
    bool trusted = false;
    try {
      trusted = backend_->isTrusted(stop);
    } catch (const Cancelled&) {
      throw;
    } catch (const std::exception& error) {
      unexpected("the trust check", error);
    }
    throwIfCancelled(stop);
    queue_.post([weak, trusted, pid, appName, windowFrame, maxSteps, idleTimeoutSeconds, done] {
      if (auto self = weak.lock())
        (*self)->finishArm(trusted, pid, appName, windowFrame, maxSteps, idleTimeoutSeconds, done);
    });
  });
  if (!started) done(ComputerUseError::actionFailed("arm"));
}

void ComputerUseController::finishArm(bool trusted, std::int32_t pid, const std::string& appName,
                                      std::optional<AXRect> windowFrame, std::int64_t maxSteps,
                                      double idleTimeoutSeconds, const ArmDone& done) {
  // Checked again here: a lock may have come while the trust was asked.
  if (restricted()) return done(locked());
  if (!trusted) return done(notTrusted());
  const Date now = clock_.now();
  state.set(SessionState::armed(
      ArmedSession{pid, appName, windowFrame, std::max<std::int64_t>(maxSteps, 1), 0, idleTimeoutSeconds, now, now}));
  currentStepLabel.set("Armed for " + appName);
  done(std::nullopt);
}

void ComputerUseController::disarm(const std::string& reason) {
  state.set(state.get().isArmed() ? SessionState::aborted(reason) : SessionState::disarmed());
  currentStepLabel.set(std::nullopt);
}

void ComputerUseController::setSystemRestricted(bool locked, bool sleeping) {
  isLocked.set(locked);
  isSleeping.set(sleeping);
  if ((locked || sleeping) && state.get().isArmed()) {
    state.set(SessionState::aborted(locked ? abort_reason::locked : abort_reason::sleeping));
    currentStepLabel.set(std::nullopt);
  }
}

void ComputerUseController::listApplications(std::function<void(const Applications&)> done) {
  const bool started = runBlocking([this, weak = std::weak_ptr(self_), done](std::stop_token stop) {
    Applications found;
    try {
      found.trusted = backend_->isTrusted(stop);
      if (found.trusted) found.apps = backend_->runningApplications(stop);
    } catch (const Cancelled&) {
      throw;
    } catch (const std::exception& error) {
      unexpected("listing the applications", error);
    }
    throwIfCancelled(stop);
    queue_.post([weak, found = std::move(found), done] {
      if (weak.lock()) done(found);
    });
  });
  if (!started) done(Applications{});
}

}  // namespace bv
