/*
 * Runs the computer-use session on the main thread and sends every blocking accessibility call to
 * a worker. Each request checks the lock or sleep state first, hands a job to runBlocking and
 * finishes in a finish method on the main queue. The finish methods check the restriction again,
 * because a lock may arrive while the worker waits. setSystemRestricted ends an armed session as
 * soon as the screen locks or the machine sleeps.
 */
#include "computeruse/computer_use_controller.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/concurrency/cancelled.h"
#include "core/concurrency/main_thread.h"
#include "core/concurrency/run_then_deliver.h"
#include "core/log/log.h"

namespace bv {

namespace {

ComputerUseError notTrusted() { return ComputerUseError(ComputerUseError::Case::accessibilityNotTrusted); }
ComputerUseError locked() { return ComputerUseError(ComputerUseError::Case::sessionLocked); }

// The platform's trust check, as a job for the worker.
auto trustCheck(std::shared_ptr<ComputerUseBackend> backend) {
  return [backend = std::move(backend)](std::stop_token stop) {
    const bool trusted = backend->isTrusted(stop);
    // A stop turns into the cancellation path here instead of returning the answer, even when the
    // check had already finished.
    throwIfCancelled(stop);
    return trusted;
  };
}

}  // namespace

// Without a given BackgroundWork the controller makes its own; ownWork_ is declared before work_,
// so it exists by the time work_ binds to it.
ComputerUseController::ComputerUseController(MainQueue& queue, std::unique_ptr<ComputerUseBackend> backend,
                                             Clock& clock, BackgroundWork* work)
    : state(queue, SessionState::disarmed()),
      lastObservation(queue, std::nullopt),
      stepLog(queue, {}),
      currentStepLabel(queue, std::nullopt),
      isLocked(queue, false),
      isSleeping(queue, false),
      queue_(queue),
      backend_(std::move(backend)),
      clock_(clock),
      ownWork_(work ? nullptr : std::make_unique<ThreadedBackgroundWork>("bv-computer-use")),
      work_(work ? *work : *ownWork_) {}

// Built inside a shared_ptr because runBlocking hands weak_from_this() to the job delivery, and
// make_shared cannot reach the private constructor.
std::shared_ptr<ComputerUseController> ComputerUseController::create(MainQueue& queue,
                                                                     std::unique_ptr<ComputerUseBackend> backend,
                                                                     Clock& clock) {
  return std::shared_ptr<ComputerUseController>(new ComputerUseController(queue, std::move(backend), clock, nullptr));
}

std::shared_ptr<ComputerUseController> ComputerUseController::create(MainQueue& queue,
                                                                     std::unique_ptr<ComputerUseBackend> backend,
                                                                     Clock& clock, BackgroundWork& work) {
  return std::shared_ptr<ComputerUseController>(new ComputerUseController(queue, std::move(backend), clock, &work));
}

ComputerUseController::~ComputerUseController() = default;

template <class Job, class Deliver>
void ComputerUseController::runBlocking(std::string what, Job job, Deliver deliver,
                                        const std::function<void()>& refused) {
  // Cancelled passes on to the caller; any other failure to hand off the job is logged and
  // answered through refused, so done still gets exactly one call.
  try {
    runThenDeliver(OffMainThread{work_, queue_, log::domain::computeruse}, weak_from_this(), std::move(what),
                   std::move(job), std::move(deliver));
  } catch (const Cancelled&) {
    throw;
  } catch (const std::exception& error) {
    log::warning(log::domain::computeruse, std::string("no worker could read the accessibility service: ") +
                                               error.what() + "; the request fails");
    refused();
  }
}

void ComputerUseController::observe(std::int32_t pid, const std::string& appName, std::int64_t maxDepth,
                                    std::int64_t maxNodes, ObserveDone done) {
  assertOnMainThread();
  if (restricted()) return done(locked());
  runBlocking(
      "observe",
      [backend = backend_, pid, appName, maxDepth, maxNodes](std::stop_token stop) {
        // Starts as notTrusted, so the backend's observe never runs for an untrusted process; a
        // ComputerUseError from either call replaces it.
        ObserveResult outcome = notTrusted();
        try {
          if (backend->isTrusted(stop)) outcome = backend->observe(pid, appName, maxDepth, maxNodes, stop);
        } catch (const ComputerUseError& error) {
          outcome = error;
        }
        // A stop takes the cancellation path here, even after a snapshot was read, so a cancelled
        // read never returns one.
        throwIfCancelled(stop);
        return outcome;
      },
      [done](ComputerUseController& self, Outcome<ObserveResult> outcome) {
        // A failure the backend does not name (it reports its own as
        // ComputerUseError) is an action that failed.
        self.finishObserve(outcome.ok() ? outcome.value() : ComputerUseError::actionFailed("observe"), done);
      },
      [&done] { done(ComputerUseError::actionFailed("observe")); });
}

// Runs on the main thread with the job's result, and checks the lock again.
void ComputerUseController::finishObserve(const ObserveResult& outcome, const ObserveDone& done) {
  // The screen locked while the window was read: the snapshot is dropped.
  if (restricted()) return done(locked());
  // Only a successful snapshot replaces lastObservation; an error is passed to done without
  // touching it.
  if (const auto* observed = std::get_if<ObservedWindowState>(&outcome)) lastObservation.set(*observed);
  done(outcome);
}

void ComputerUseController::arm(std::int32_t pid, const std::string& appName, std::optional<AXRect> windowFrame,
                                std::int64_t maxSteps, double idleTimeoutSeconds, ArmDone done) {
  assertOnMainThread();
  if (restricted()) return done(locked());
  runBlocking(
      "the trust check", trustCheck(backend_),
      [pid, appName, windowFrame, maxSteps, idleTimeoutSeconds, done](ComputerUseController& self,
                                                                      Outcome<bool> trusted) {
        // A trust check that failed counts as not trusted, so arm then reports
        // accessibilityNotTrusted rather than actionFailed.
        self.finishArm(trusted.ok() && trusted.value(), pid, appName, windowFrame, maxSteps, idleTimeoutSeconds, done);
      },
      [&done] { done(ComputerUseError::actionFailed("arm")); });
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
  assertOnMainThread();
  // An aborted or disarmed session becomes disarmed and the reason is dropped; only an armed one
  // records it as an abort.
  state.set(state.get().isArmed() ? SessionState::aborted(reason) : SessionState::disarmed());
  currentStepLabel.set(std::nullopt);
}

void ComputerUseController::setSystemRestricted(bool locked, bool sleeping) {
  assertOnMainThread();
  isLocked.set(locked);
  isSleeping.set(sleeping);
  // isLocked and isSleeping are set first, so restricted() already holds when the abort is
  // published; with both true the reason given is locked.
  if ((locked || sleeping) && state.get().isArmed()) {
    state.set(SessionState::aborted(locked ? abort_reason::locked : abort_reason::sleeping));
    currentStepLabel.set(std::nullopt);
  }
}

void ComputerUseController::listApplications(std::function<void(const Applications&)> done) {
  assertOnMainThread();
  // Two steps, so that a listing that fails still reports the trust.
  runBlocking(
      "the trust check", trustCheck(backend_),
      [done](ComputerUseController& self, Outcome<bool> trusted) {
        // Without trust the listing is never attempted, and the reply keeps trusted false.
        if (!trusted.ok() || !trusted.value()) return done(Applications{});
        // Started from the delivery, so the listing job goes out on the main thread only after the
        // trust check has come back.
        self.runBlocking(
            "listing the applications",
            [backend = self.backend_](std::stop_token stop) {
              auto apps = backend->runningApplications(stop);
              throwIfCancelled(stop);
              return apps;
            },
            [done](ComputerUseController&, Outcome<std::vector<RunningAppChoice>> apps) {
              // Trust is known by now, so a failed or refused listing still reports trusted, with
              // no applications.
              done(Applications{true, apps.ok() ? std::move(apps.value()) : std::vector<RunningAppChoice>{}});
            },
            [&done] {
              done(Applications{true, {}});
            });
      },
      [&done] { done(Applications{}); });
}

}  // namespace bv
