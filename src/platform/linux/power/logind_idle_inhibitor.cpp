/*
 * Keeps logind idle inhibitors as open descriptors keyed by nonzero IDs. create opens the bus and
 * asks logind synchronously outside the lock, then stores the returned descriptor under the mutex.
 * release moves the descriptor out so that it closes. A run of identical failures logs one
 * warning.
 */
#include "platform/linux/power/logind_idle_inhibitor.h"

#include "core/log/log.h"
#include "platform/linux/glib/bus_connection.h"
#include "platform/linux/power/logind_inhibit.h"

namespace bv {

namespace {

logind::Inhibition inhibit(const std::string& address, const std::string& reason) {
  std::string failure;
  auto bus = glib::openBus(address, G_BUS_TYPE_SYSTEM, failure);
  // With no bus, an empty descriptor comes back, and create takes that as a refusal.
  if (!bus) return {UniqueFd(), "no system bus: " + failure};
  return logind::inhibit(bus.get(), "idle", reason, "block");
}

}  // namespace

LogindIdleInhibitor::LogindIdleInhibitor(std::string systemBusAddress) : address_(std::move(systemBusAddress)) {}

LogindIdleInhibitor::ID LogindIdleInhibitor::create(const std::string& reason) {
  // The call is made without the lock: releases need not wait for logind.
  logind::Inhibition outcome = inhibit(address_, reason);
  if (!outcome.fd) {
    bool repeated = false;
    {
      std::lock_guard lock(mutex_);
      // The comparison happens before the overwrite, so a failure differing from the previous text
      // is logged. Because a grant clears lastFailure_, the next failure after a grant logs again.
      repeated = lastFailure_ == outcome.failure;
      lastFailure_ = outcome.failure;
    }
    // Asked again at every change of the power state: the same failure is said once.
    if (!repeated) {
      log::warning(log::domain::platform,
                   outcome.failure + "; the computer may go idle while Brivanta works, and it asks again later");
    }
    return 0;
  }
  std::lock_guard lock(mutex_);
  lastFailure_.clear();
  ID id = nextID_++;
  // Zero means "not granted", so the counter skips it when it wraps: after 4294967295 the next ID
  // is 1.
  if (nextID_ == 0) nextID_ = 1;
  held_.insert_or_assign(id, std::move(outcome.fd));
  return id;
}

void LogindIdleInhibitor::release(ID id) {
  UniqueFd closing;
  std::lock_guard lock(mutex_);
  if (auto it = held_.find(id); it != held_.end()) {
    // closing is declared before the lock, so the descriptor closes after the lock is released.
    closing = std::move(it->second);
    held_.erase(it);
  }
}

std::size_t LogindIdleInhibitor::held() const {
  std::lock_guard lock(mutex_);
  return held_.size();
}

std::string LogindIdleInhibitor::lastFailure() const {
  std::lock_guard lock(mutex_);
  return lastFailure_;
}

}  // namespace bv
