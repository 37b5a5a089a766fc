#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "core/concurrency/subscription.h"
#include "core/scope/scope_guard.h"

namespace bv {

// What the system tells about sleep, the user session and the screen lock.
enum class SystemSignal {
  willSleep,
  didWake,
  // The user session stopped or started being the active one (switching users).
  sessionResignedActive,
  sessionBecameActive,
  screenLocked,
  screenUnlocked,
};

// Holds the system's sleep back while it lives, so that what must happen
// before it (the runner's "sleeping" report) can happen. Copies share one
// hold, which ends when the last copy goes or earlier, when the source's time
// for it is up. A default-made hold holds nothing.
class SleepHold {
 public:
  SleepHold() = default;
  // `release` runs once, on the thread that lets the last copy go.
  explicit SleepHold(std::function<void()> release)
      : hold_(release ? std::make_shared<ScopeGuard<std::function<void()>>>(std::move(release)) : nullptr) {}

 private:
  std::shared_ptr<ScopeGuard<std::function<void()>>> hold_;
};

// The platform's source of those signals. `onSignal` runs on the main queue
// for each signal, in the order the system sent them; once the subscription
// ends it is not called again. Several watchers may watch at once. With
// willSleep comes the hold on that sleep (empty with the other signals, and
// where the platform cannot hold it): a watcher that has to act first keeps
// a copy until it is done.
class SystemSignalSource {
 public:
  using Watcher = std::function<void(SystemSignal, const SleepHold&)>;
  virtual ~SystemSignalSource() = default;
  virtual Subscription watch(Watcher onSignal) = 0;
};

}  // namespace bv
