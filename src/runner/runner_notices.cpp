// Status and change notices of the runner.
#include <utility>

#include "core/scope/scope_guard.h"
#include "runner/runner.h"

namespace bv {

void Runner::setOnStatusChange(StatusCallback callback) {
  std::lock_guard lock(mutex_);
  onStatusChange_ = std::move(callback);
}

void Runner::setOnActiveWorkChange(ActiveWorkCallback callback) {
  std::lock_guard lock(mutex_);
  onActiveWorkChange_ = std::move(callback);
}

void Runner::noteServerPaused(bool paused) {
  update([&] { serverPaused_ = paused; });
}

// Notices are queued under the mutex and delivered after it is released, so callbacks may call
// back into the runner.
void Runner::update(const std::function<void()>& change) {
  {
    std::lock_guard lock(mutex_);
    const std::optional<ActiveWorkSnapshot> before = activeWorkLocked();
    change();
    // The status is derived from the state: it is announced only when it moved.
    refreshStatusLocked();
    std::optional<ActiveWorkSnapshot> now = activeWorkLocked();
    if (now != before) notices_.emplace_back(std::move(now));
  }
  deliverNotices();
}

std::optional<ActiveWorkSnapshot> Runner::activeWorkLocked() const {
  if (executions_.empty()) return std::nullopt;
  return executions_.back().work;
}

// Precedence: local pause, then stopped loop, then server pause; but serverPaused_ with
// baseStatus_ working still yields working.
void Runner::refreshStatusLocked() {
  RunnerStatus next;
  if (paused_) {
    next = RunnerStatus::paused;
  } else if (!running_) {
    next = RunnerStatus::stopped;
  } else if (serverPaused_ && baseStatus_ != RunnerStatus::working) {
    next = RunnerStatus::pausedRemote;
  } else {
    next = baseStatus_;
  }
  if (next == status_) return;
  status_ = next;
  notices_.emplace_back(next);
}

// One drain at a time: a nested or concurrent call sees delivering_ and returns, leaving its
// notices to the running loop, which sends them in queue order with each callback copied under the
// lock and called without it.
void Runner::deliverNotices() {
  std::unique_lock lock(mutex_);
  if (delivering_) return;
  delivering_ = true;
  // Relocks if a callback threw while unlocked, so delivering_ is cleared under the mutex.
  const ScopeGuard endDelivering([&] {
    if (!lock.owns_lock()) lock.lock();
    delivering_ = false;
  });
  while (!notices_.empty()) {
    Notice notice = std::move(notices_.front());
    notices_.pop_front();
    if (auto* status = std::get_if<RunnerStatus>(&notice)) {
      StatusCallback callback = onStatusChange_;
      lock.unlock();
      if (callback) callback(*status);
    } else {
      ActiveWorkCallback callback = onActiveWorkChange_;
      lock.unlock();
      if (callback) callback(std::get<std::optional<ActiveWorkSnapshot>>(notice));
    }
    lock.lock();
  }
}

}  // namespace bv
