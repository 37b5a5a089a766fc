#pragma once

#include <functional>

#include "core/concurrency/subscription.h"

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

// The platform's source of those signals. `onSignal` runs on the main queue
// for each signal, in the order the system sent them; once the subscription
// ends it is not called again. Several watchers may watch at once.
class SystemSignalSource {
 public:
  virtual ~SystemSignalSource() = default;
  virtual Subscription watch(std::function<void(SystemSignal)> onSignal) = 0;
};

}  // namespace bv
