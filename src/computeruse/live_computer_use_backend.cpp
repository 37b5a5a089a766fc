/*
 * Observes a process's window through the accessibility service. After checking trust it takes the
 * focused window, else the first window, else the application element itself. It walks that root
 * within maxDepth and maxNodes, and stores the walk's element references per pid under lock_ for
 * references() to copy out later.
 */
#include "computeruse/live_computer_use_backend.h"

#include <utility>

#include "computeruse/computer_use_error.h"
#include "core/concurrency/cancelled.h"
#include "core/time/iso8601.h"

namespace bv {

LiveComputerUseBackend::LiveComputerUseBackend(std::shared_ptr<AccessibilityService> service, Clock& clock)
    : service_(std::move(service)), clock_(clock) {}

bool LiveComputerUseBackend::isTrusted(std::stop_token stop) { return service_->isTrusted(std::move(stop)); }

std::vector<RunningAppChoice> LiveComputerUseBackend::runningApplications(std::stop_token stop) {
  return service_->runningApplications(std::move(stop));
}

ObservedWindowState LiveComputerUseBackend::observe(std::int32_t pid, const std::string& appName, std::int64_t maxDepth,
                                                    std::int64_t maxNodes, std::stop_token stop) {
  if (!service_->isTrusted(stop)) {
    // When trust is missing and the stop token is cancelled, cancellation is reported rather than
    // the trust error.
    throwIfCancelled(stop);
    throw ComputerUseError(ComputerUseError::Case::accessibilityNotTrusted);
  }
  const std::shared_ptr<AccessibleApplication> application = service_->application(pid, stop);
  std::shared_ptr<AccessibleElement> root = application->focusedWindow();
  if (!root) root = application->firstWindow();

  ObservedWindowState state;
  state.pid = pid;
  state.appName = appName;
  if (root) {
    state.windowTitle = root->title();
    state.windowFrame = root->frame();
  } else {
    // With no window, the title and frame stay empty and the application element is walked
    // instead.
    root = application;
  }
  WindowWalk walk = walkWindow(root, maxDepth, maxNodes, stop);
  ElementReferences previous;  // let go after the lock
  {
    std::lock_guard guard(lock_);
    // Each observation replaces the pid's references. The old set is moved out and destroyed after
    // the guard ends, so releasing its elements never holds the mutex.
    previous = std::exchange(refCache_[pid], std::move(walk.references));
  }
  state.capturedAt = ISO8601Timestamp::string(clock_.now());
  state.nodeCount = walk.nodeCount;
  state.redactedSecureFields = walk.redactedSecureFields;
  state.tree = std::move(walk.tree);
  return state;
}

ElementReferences LiveComputerUseBackend::references(std::int32_t pid) const {
  std::lock_guard guard(lock_);
  auto it = refCache_.find(pid);
  // A pid never observed gives an empty set.
  return it == refCache_.end() ? ElementReferences{} : it->second;
}

}  // namespace bv
