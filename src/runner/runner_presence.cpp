// Presence reports of the runner: this machine's availability as the system
// events and the user's pause change it.
#include <string>
#include <utility>

#include "core/concurrency/cancelled.h"
#include "core/errors/failure_text.h"
#include "core/json/enum_table.h"
#include "core/log/log.h"
#include "runner/runner.h"

namespace bv {

void Runner::systemWillSleep(SleepHold hold) {
  update([this] { sleeping_ = true; });
  startPresencePing(std::move(hold));
}

void Runner::systemDidWake() {
  update([this] { sleeping_ = false; });
  startPresencePing();
}

void Runner::sessionLocked() {
  update([this] { locked_ = true; });
  startPresencePing();
}

void Runner::sessionUnlocked() {
  update([this] { locked_ = false; });
  startPresencePing();
}

void Runner::pairingCompleted() {
  bool running = false;
  update([&] {
    reportedAvailability_.reset();
    // A report still in flight went out for the session before.
    ++presenceEpoch_;
    running = running_;
  });
  // A loop that is not running reports before its first claim once started.
  if (running) startPresencePing();
}

void Runner::reportPresence(std::stop_token stop) { pingPresence(std::move(stop)); }

PresenceAvailability Runner::availabilityLocked() const {
  if (paused_) return PresenceAvailability::paused;
  if (sleeping_) return PresenceAvailability::sleeping;
  return PresenceAvailability::available;
}

void Runner::startPresencePing(SleepHold hold) {
  {
    std::lock_guard lock(mutex_);
    if (shuttingDown_) return;
  }
  presenceReports_.start([this, hold = std::move(hold)](std::stop_token stop) mutable {
    // Let go when the report ends, however it ends.
    const SleepHold held = std::move(hold);
    pingPresence(std::move(stop));
  });
}

void Runner::pingPresence(std::stop_token stop) {
  const std::optional<DeviceTokens> session = client_.currentTokens();
  if (!session) return;
  PresenceAvailability sent;
  std::uint64_t epoch;
  {
    std::lock_guard lock(mutex_);
    // This computer is leaving: nothing is said in its name any more.
    if (signingOut_) return;
    sent = availabilityLocked();
    epoch = presenceEpoch_;
  }
  const DevicePowerState power = config_.powerProvider();
  const auto logFailure = [&] {
    const std::string_view availability = rawValue(sent, kPresenceAvailabilityRawValues);
    log::warning(log::domain::runner, "presence report (" + std::string(availability) +
                                          ") failed: " + currentFailureText() +
                                          "; a running loop reports again before its next claim");
  };
  PresenceResponse answer;
  try {
    answer = client_.presence(session->deviceId, sent, power, stop);
  } catch (const Cancelled&) {
    if (stop.stop_requested()) throw;
    logFailure();
    return;
  } catch (...) {
    logFailure();
    return;
  }
  update([&] {
    if (availabilityLocked() == sent && presenceEpoch_ == epoch) reportedAvailability_ = sent;
    if (answer.serverPaused) serverPaused_ = *answer.serverPaused;
  });
}

}  // namespace bv
