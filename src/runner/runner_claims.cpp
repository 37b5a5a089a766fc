// The claim loop of the runner: claims steps, and waits between claims with
// idle polls, server-given delays or an exponential backoff.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "core/concurrency/cancelled.h"
#include "core/errors/failure_text.h"
#include "core/log/log.h"
#include "runner/runner.h"
#include "runner/server_wait.h"

namespace bv {

namespace {

// Example: 3 errors give 2^3 = 8 s; with the default cap of 90, 7 errors give min(128, 90) = 90.
// From 1024 errors on, HUGE_VAL stands in for the power, since ldexp's int exponent and result
// would overflow there, and min returns the cap.
double backoffSeconds(std::int64_t consecutiveErrors, double cap) {
  // 2^n, computed without overflow for any count.
  const double power = consecutiveErrors >= 1024 ? HUGE_VAL : std::ldexp(1.0, static_cast<int>(consecutiveErrors));
  return std::min(power, cap);
}

// Inside the handler of a failed claim.
void logClaimFailure() {
  log::warning(log::domain::runner, "claim failed: " + currentFailureText() + "; the loop backs off and claims again");
}

constexpr double kRestSeconds = 1.0;
constexpr double kAfterStepSeconds = 0.5;

}  // namespace

// Each pass reads its decisions under the lock, then claims and waits without it. It ends once
// running_ is cleared or a stop is requested, checked both before the claim and after it.
void Runner::loop(std::stop_token stop) {
  for (;;) {
    bool rest;
    bool ping;
    {
      std::lock_guard lock(mutex_);
      if (!running_ || stop.stop_requested()) return;
      rest = paused_ || sleeping_;
      // A report is due whenever the availability now differs from the last one reported,
      // including after stop() has reset it.
      ping = reportedAvailability_ != availabilityLocked();
    }
    // Without tokens there is no session to claim with, so the loop rests as if paused, and
    // restPass shows notPaired.
    if (rest || !client_.currentTokens()) {
      restPass(stop);
      continue;
    }
    if (ping) pingPresence(stop);

    const PollOutcome outcome = pollOnce(std::nullopt, stop);

    bool ended = false;
    std::optional<Wait> wait;
    const bool failed = outcome.kind == PollOutcome::Kind::failed;
    update([&] {
      ended = !running_ || stop.stop_requested();
      // Paused or asleep meanwhile: the outcome is not applied; rest instead.
      if (!ended && !paused_ && !sleeping_) wait = applyOutcomeLocked(outcome);
    });
    if (ended) return;
    // No wait means the outcome was dropped because a pause or sleep began during the claim; the
    // next pass rests.
    if (!wait) continue;
    // Only failed claims use backOff(), which serverIsBack() can end early; other waits run until
    // they finish or a stop arrives.
    if (failed) {
      backOff(waitSeconds(*wait), stop);
    } else {
      config_.sleep->sleep(waitSeconds(*wait), stop);
    }
  }
}

void Runner::backOff(double seconds, std::stop_token stop) {
  std::stop_source end;
  {
    std::lock_guard lock(mutex_);
    // Back already while this pass ran: no wait.
    if (consecutiveErrors_ == 0) return;
    endBackoff_ = end;
  }
  // The outer stop is forwarded into the local source, so one token ends the sleep on either a
  // stop or serverIsBack().
  const std::stop_callback forward(stop, [end]() mutable { end.request_stop(); });
  try {
    config_.sleep->sleep(seconds, end.get_token());
  } catch (const Cancelled&) {
    if (stop.stop_requested()) {
      std::lock_guard lock(mutex_);
      endBackoff_.reset();
      throw;
    }
  }
  std::lock_guard lock(mutex_);
  endBackoff_.reset();
}

void Runner::followServer(std::shared_ptr<ServerReturnWait> wait) {
  std::lock_guard lock(mutex_);
  serverWait_ = std::move(wait);
}

void Runner::serverIsBack() {
  std::optional<std::stop_source> end;
  {
    std::lock_guard lock(mutex_);
    consecutiveErrors_ = 0;
    // The source is taken out under the lock and signalled outside it, so the lock is not held
    // during the stop request.
    end = std::exchange(endBackoff_, std::nullopt);
  }
  if (end) end->request_stop();
}

Runner::Wait Runner::applyOutcomeLocked(const PollOutcome& outcome) {
  using K = PollOutcome::Kind;
  switch (outcome.kind) {
    case K::idle:
      consecutiveErrors_ = 0;
      baseStatus_ = RunnerStatus::idle;
      return {static_cast<double>(outcome.retryAfterSeconds), true, true};
    case K::wait:
      // macIncompatible leaves the error count as it was and only changes the status.
      if (outcome.reason == WaitReason::macIncompatible) {
        baseStatus_ = RunnerStatus::incompatible;
      } else {
        consecutiveErrors_ = 0;
        baseStatus_ = RunnerStatus::idle;
      }
      return {static_cast<double>(outcome.retryAfterSeconds), true, true};
    case K::upgradeRequired: baseStatus_ = RunnerStatus::incompatible; return {config_.idlePollSeconds, true};
    case K::expired:
    case K::released:
      consecutiveErrors_ = 0;
      baseStatus_ = RunnerStatus::idle;
      return {config_.idlePollSeconds, true};
    case K::executed:
      consecutiveErrors_ = 0;
      baseStatus_ = RunnerStatus::idle;
      return {kAfterStepSeconds, false};
    // noSession leaves baseStatus_ and the error count unchanged and retries after one second.
    case K::noSession: return {kRestSeconds, false};
    case K::failed:
      ++consecutiveErrors_;
      baseStatus_ = RunnerStatus::unreachable;
      return {backoffSeconds(consecutiveErrors_, config_.maxBackoffSeconds), true};
  }
  return {kRestSeconds, false};
}

double Runner::waitSeconds(const Wait& wait) const {
  double seconds = wait.seconds;
  // Example: with jitterFraction 0.2 and r = 0.75, 10 s becomes 10 × (1 + 0.2 × 0.5) = 11 s. Since
  // r spans 0 to 1, the result ranges from 8 to 12 s.
  if (wait.jittered) seconds *= 1 + config_.jitterFraction * (2 * config_.random->uniform(0, 1) - 1);
  if (wait.serverAsked) seconds = serverWait(seconds);
  return seconds;
}

void Runner::restPass(std::stop_token stop) {
  const bool paired = client_.currentTokens().has_value();
  update([&] { baseStatus_ = paired ? RunnerStatus::paused : RunnerStatus::notPaired; });
  config_.sleep->sleep(kRestSeconds, stop);
}

PollOutcome Runner::pollOnce(const std::optional<ClaimCapture>& capture, std::stop_token stop) {
  using K = PollOutcome::Kind;
  if (!client_.currentTokens() || isSigningOut()) return PollOutcome::of(K::noSession);
  const ClaimRequest request{BrivantaVersion::protocolVersion, client_.appVersion(), supportedSteps_, capture,
                             config_.powerProvider()};
  const auto serverWait = [this] {
    std::lock_guard lock(mutex_);
    return serverWait_;
  }();
  // The shortest backoff after a claim that failed.
  const double floor = backoffSeconds(1, config_.maxBackoffSeconds);
  ClaimResponse answer;
  try {
    answer = client_.claim(request, stop);
  } catch (const Cancelled&) {
    // A stop is not a failed claim: it shows no error and counts none.
    if (stop.stop_requested()) throw;
    logClaimFailure();
    if (serverWait) serverWait->failed(std::current_exception(), floor);
    return PollOutcome::of(K::failed);
  } catch (...) {
    logClaimFailure();
    if (serverWait) serverWait->failed(std::current_exception(), floor);
    return PollOutcome::of(K::failed);
  }
  // Any answered claim, whatever its kind, settles the server-return wait before the result is
  // read.
  if (serverWait) serverWait->settled();
  noteServerPaused(answer.serverPaused);
  struct Visit {
    Runner& runner;
    std::stop_token& stop;
    PollOutcome operator()(const ClaimResponse::Claimed& c) const { return runner.dispatch(c.claim, stop); }
    PollOutcome operator()(const ClaimResponse::Idle& i) const {
      return PollOutcome{K::idle, i.retryAfterSeconds, std::nullopt, 0};
    }
    PollOutcome operator()(const ClaimResponse::Wait& w) const {
      return PollOutcome{K::wait, w.retryAfterSeconds, w.reason, 0};
    }
    PollOutcome operator()(const ClaimResponse::Expired&) const { return PollOutcome::of(K::expired); }
    PollOutcome operator()(const ClaimResponse::UpgradeRequired& u) const {
      return PollOutcome{K::upgradeRequired, 0, std::nullopt, u.minProtocolVersion};
    }
  };
  return std::visit(Visit{*this, stop}, answer.result);
}

}  // namespace bv
