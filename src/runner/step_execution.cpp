/*
 * Keeps the shared state of one claimed step. The executor, the heartbeat and the runner's cancel
 * read and change it under one mutex, and every call to the client, the progress callback or a
 * cancel handle happens after that lock is let go. setDirective and registerActiveCancel work as a
 * pair: a directive other than continue fires whatever handle is registered, and no handle can be
 * registered once the directive has left continue. commit sends the result fenced on the current
 * worker revision and sorts API failures into final ones and undecided ones. Each undecided
 * failure is followed by a receipt lookup for the idempotency key, and the revision of whichever
 * answer succeeds is adopted.
 */
#include "runner/step_execution.h"

#include <exception>
#include <utility>

#include "api/client/api_error.h"
#include "core/errors/failure_text.h"
#include "core/log/log.h"
#include "core/text/number_text.h"
#include "runner/server_wait.h"

namespace bv {

StepExecution::StepExecution(ClaimDescriptor claim, APIClient& client, RunnerConfig config, ProgressCallback onProgress)
    : claim_(std::move(claim)),
      client_(client),
      config_(std::move(config)),
      onProgress_(std::move(onProgress)),
      workerRevision_(claim_.workerRevision) {}

HeartbeatDirective StepExecution::directive() const {
  std::lock_guard lock(lock_);
  return directive_;
}

void StepExecution::setDirective(HeartbeatDirective directive) {
  CancelHandle handle;
  {
    std::lock_guard lock(lock_);
    directive_ = directive;
    // Continue only stores the directive; there is nothing to cancel.
    if (directive == HeartbeatDirective::continue_) return;
    // The handle is copied, not moved, so it stays registered. It is called after the lock is
    // released, so its stop request never runs while other threads wait on lock_.
    handle = activeCancel_;
  }
  if (handle) handle();
}

std::int64_t StepExecution::workerRevision() const {
  std::lock_guard lock(lock_);
  return workerRevision_;
}

bool StepExecution::isReleased() const {
  std::lock_guard lock(lock_);
  return released_;
}

bool StepExecution::registerActiveCancel(CancelHandle handle, std::uint64_t& ticket) {
  std::lock_guard lock(lock_);
  if (directive_ != HeartbeatDirective::continue_) return false;
  activeCancel_ = std::move(handle);
  // Tickets start at 1, so the 0 left by clearActiveCancel never matches a live registration.
  ticket = activeCancelTicket_ = ++nextTicket_;
  return true;
}

void StepExecution::clearActiveCancel(std::uint64_t ticket) {
  CancelHandle dropped;
  {
    std::lock_guard lock(lock_);
    // A late clear from older work, arriving after a newer registration, leaves the newer handle
    // in place.
    if (activeCancelTicket_ != ticket) return;
    // The handle is moved into a local so it, and what it captures, is destroyed only after the
    // lock is released.
    dropped = std::move(activeCancel_);
    activeCancel_ = nullptr;
    activeCancelTicket_ = 0;
  }
}

void StepExecution::reportProgress(const std::string& label) {
  if (!onProgress_) return;
  {
    std::lock_guard lock(lock_);
    // lastProgressLabel_ starts as nullopt, so the first label of all always passes.
    if (lastProgressLabel_ == label) return;
    lastProgressLabel_ = label;
  }
  // The callback is called outside the lock, so it may call back into this object.
  onProgress_(label);
}

void StepExecution::releaseOnce(std::stop_token stop) {
  {
    std::lock_guard lock(lock_);
    if (released_) return;
    // The flag is set before the request, so later calls send nothing even when this release
    // fails.
    released_ = true;
  }
  client_.release(claim_.runId, claim_.workerId, claim_.attemptId, claim_.generation, stop);
}

std::string stepLogName(const ClaimDescriptor& claim) { return "step " + claim.stepId + " of run " + claim.runId; }

CommitResponse StepExecution::adopt(CommitResponse answer) {
  std::lock_guard lock(lock_);
  // A successful commit or a found receipt replaces the fencing revision that later requests
  // carry.
  workerRevision_ = answer.workerRevision;
  return answer;
}

namespace {

// What a failed commit attempt leads to.
enum class AfterFailure { lookUpReceipt, waitThenLookUp };

// Maps a commit's API error to the step's failure, or says how to go on.
AfterFailure classify(const APIError& error) {
  using C = APIError::Case;
  switch (error.kind()) {
    case C::conflict: {
      const ErrorBody body = error.body().value_or(ErrorBody{});
      // A stale attempt is told apart from other conflicts, which become commitRejected with the
      // server's body.
      if (body.error == ErrorBody::Kind::staleAttempt) throw StepError::staleAttempt();
      throw StepError::commitRejected(body);
    }
    case C::invalid: throw StepError::commitRejected(error.body().value_or(ErrorBody{}));
    case C::disabled:
    case C::unauthorized:
    // These cases become a fenced rejection that carries the error's own text.
    case C::signedOut: throw StepError::commitRejected(ErrorBody{ErrorBody::Kind::fenced, error.what(), std::nullopt});
    // Only rate limiting waits before the lookup; the remaining cases go to the lookup at once.
    case C::rateLimited: return AfterFailure::waitThenLookUp;
    case C::http:
    case C::transport:
    case C::decoding:
    case C::notFound: break;
  }
  return AfterFailure::lookUpReceipt;
}

}  // namespace

CommitResponse StepExecution::commit(const StepResult& result, const std::string& idempotencyKey,
                                     std::stop_token stop) {
  const std::int64_t attempts = config_.commitAttempts;
  // With zero or fewer attempts allowed, nothing is sent.
  if (attempts <= 0) throw StepError::transportFailed();
  Sleeper& sleeper = *config_.sleep;
  for (std::int64_t attempt = 1;; ++attempt) {
    // The request is built anew on each attempt, with the revision read at that moment.
    const CommitRequest request{claim_.attemptId, claim_.generation, workerRevision(), idempotencyKey, result};
    std::exception_ptr failure;
    try {
      return adopt(client_.commit(claim_.runId, claim_.workerId, claim_.stepId, request, stop));
    } catch (const APIError& error) {
      // Anything but an API error (a stop above all) passes on at once.
      failure = std::current_exception();
      // classify throws for answers that settle the step (conflict, invalid, disabled,
      // unauthorized, signed out), so only undecided failures reach the lookup below.
      const AfterFailure next = classify(error);
      log::warning(log::domain::runner, "commit of " + stepLogName(claim_) + " (attempt " + text::decimal(attempt) +
                                            " of " + text::decimal(attempts) + ") failed: " + error.what() +
                                            "; looking up whether it landed");
      if (next == AfterFailure::waitThenLookUp) {
        const auto hint = error.retryAfter();
        // A server hint, converted by serverWait, takes precedence over the configured delay.
        sleeper.sleep(hint ? serverWait(*hint) : config_.retryDelaySeconds, stop);
      }
    }
    // The commit may have landed before the failure: the receipt says so.
    try {
      // A found receipt ends the loop as a success even though the commit call itself failed.
      if (auto receipt = client_.receipt(claim_.runId, idempotencyKey, stop)) return adopt(std::move(*receipt));
    } catch (const Cancelled&) {
      // A stop during the lookup ends the commit at once instead of counting as no receipt.
      throw;
    } catch (...) {
      // A failed lookup counts as no receipt; the commit's own error decides.
      log::warning(log::domain::runner, "receipt lookup for " + stepLogName(claim_) +
                                            " failed: " + currentFailureText() + "; taken as not committed");
    }
    // With commitAttempts 3, attempts 1 and 2 sleep after a missing receipt, and attempt 3
    // rethrows the APIError saved from its own commit.
    if (attempt >= attempts) std::rethrow_exception(failure);
    // After a rate-limited attempt this is a second wait, on top of the one before the lookup.
    sleeper.sleep(config_.retryDelaySeconds, stop);
  }
}

}  // namespace bv
