#include "runner/device_revoker.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "api/client/api_client.h"
#include "api/client/api_error.h"
#include "api/identity/key_store_error.h"
#include "core/concurrency/cancelled.h"
#include "core/concurrency/observable_assign.h"
#include "core/concurrency/run_then_deliver.h"
#include "core/errors/failure_text.h"
#include "core/log/log.h"

namespace bv {

namespace {

// The server says the device's session is over: it lists it no more as active.
bool sessionOver(const APIError& error) {
  return error.kind() == APIError::Case::unauthorized || error.kind() == APIError::Case::signedOut ||
         error.kind() == APIError::Case::notFound;
}

// A round found the keyring locked: it waits for the keyring, not the server.
struct KeyringLockedRound {};

}  // namespace

bool revokeWaitsForServer(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const APIError& error) {
    switch (error.kind()) {
      case APIError::Case::transport:
      case APIError::Case::rateLimited: return true;
      case APIError::Case::http: return error.status() >= 500 || error.status() == 408;
      default: return false;
    }
  } catch (const Cancelled&) {
    // A stop is never a server that didn't answer.
    throw;
  } catch (...) {
    // Not the server's answer: nothing says the device was revoked.
    return true;
  }
}

std::shared_ptr<DeviceRevoker> DeviceRevoker::create(Parts parts) {
  std::shared_ptr<DeviceRevoker> revoker(new DeviceRevoker(std::move(parts)));
  revoker->publish();
  return revoker;
}

DeviceRevoker::DeviceRevoker(Parts parts)
    : queue_(parts.queue),
      defaults_(parts.defaults),
      work_(parts.work),
      baseURL_(std::move(parts.baseURL)),
      transport_(std::move(parts.transport)),
      appVersion_(std::move(parts.appVersion)),
      clock_(std::move(parts.clock)),
      storeFor_(std::move(parts.storeFor)),
      firstWait_(parts.firstWaitSeconds),
      longestWait_(std::max(parts.longestWaitSeconds, parts.firstWaitSeconds)),
      stillListedIn_(parts.queue, std::nullopt),
      nextWait_(parts.firstWaitSeconds) {}

DeviceRevoker::~DeviceRevoker() {
  if (timer_) timer_->cancel();
}

bool DeviceRevoker::keep(const DeviceTokens& tokens, const std::optional<std::string>& key) {
  const std::string slot = pendingRevokeSlot(tokens.deviceId);
  const auto store = storeFor_(slot);
  {
    // Recorded before anything is stored: a quit in between leaves a record
    // that the next round drops, never secrets that nothing names.
    std::lock_guard lock(recordsLock_);
    auto records = readPendingRevokes(defaults_);
    const auto found = std::ranges::find(records, slot, &PendingRevoke::slot);
    // Revoked already: nothing is sent again, and the next round deletes
    // what is left.
    if (found != records.end() && found->revoked) return true;
    if (found == records.end()) {
      records.push_back({slot, tokens.workspaceSlug, false});
      writePendingRevokes(defaults_, records);
    }
  }
  if (key) {
    store->saveDeviceKey(*key);
  } else if (!store->loadDeviceKey()) {
    drop(slot);
    return false;
  }
  store->saveDeviceTokens(tokens);
  return true;
}

void DeviceRevoker::forget(std::string_view deviceId) {
  const std::string slot = pendingRevokeSlot(deviceId);
  {
    std::lock_guard lock(recordsLock_);
    const auto records = readPendingRevokes(defaults_);
    if (std::ranges::find(records, slot, &PendingRevoke::slot) == records.end()) return;
  }
  markRevoked(slot);
  storeFor_(slot)->deleteAll();
  drop(slot);
}

void DeviceRevoker::markRevoked(const std::string& slot) {
  std::lock_guard lock(recordsLock_);
  auto records = readPendingRevokes(defaults_);
  for (auto& record : records) {
    if (record.slot == slot) record.revoked = true;
  }
  writePendingRevokes(defaults_, records);
}

void DeviceRevoker::drop(const std::string& slot) {
  std::lock_guard lock(recordsLock_);
  auto records = readPendingRevokes(defaults_);
  std::erase_if(records, [&](const PendingRevoke& r) { return r.slot == slot; });
  writePendingRevokes(defaults_, records);
}

bool DeviceRevoker::revokeOne(const PendingRevoke& revoke, std::stop_token stop) {
  const auto store = storeFor_(revoke.slot);
  if (!revoke.revoked) {
    APIClient client(baseURL_, transport_, store, appVersion_, clock_, APIClient::SessionLoad::onRestore);
    std::optional<DeviceTokens> tokens;
    try {
      if (store->loadDeviceKey()) client.restoreSession();
      tokens = client.currentTokens();
    } catch (const KeyStoreError& error) {
      if (error.kind() == KeyStoreError::Case::keyringLocked) throw KeyringLockedRound{};
      throw;
    }
    if (!tokens) {
      log::warning(log::domain::runner, "a device of the workspace " + revoke.workspaceSlug +
                                            " waiting to be revoked has no key or session left to revoke it with; it "
                                            "is forgotten here and stays on the workspace's Devices page");
      store->deleteAll();
      drop(revoke.slot);
      return true;
    }
    try {
      client.revokeDevice(tokens->deviceId, stop);
      log::info(log::domain::runner,
                "the server revoked this computer's earlier device of the workspace " + revoke.workspaceSlug);
    } catch (const APIError& error) {
      if (revokeWaitsForServer(std::current_exception())) return false;
      if (!sessionOver(error)) {
        log::warning(log::domain::runner,
                     "the server refused to revoke this computer's earlier device of the "
                     "workspace " +
                         revoke.workspaceSlug + " (" + error.what() +
                         "); it is forgotten here, and stays on the workspace's Devices page "
                         "if the server still lists it");
      }
    }
    markRevoked(revoke.slot);
  }
  store->deleteAll();
  drop(revoke.slot);
  return true;
}

DeviceRevoker::RoundEnd DeviceRevoker::runRound(std::stop_token stop) {
  std::vector<PendingRevoke> records;
  {
    std::lock_guard lock(recordsLock_);
    records = readPendingRevokes(defaults_);
  }
  RoundEnd end;
  for (const auto& record : records) {
    throwIfCancelled(stop);
    try {
      if (!revokeOne(record, stop)) end.serverAway = true;
    } catch (const Cancelled&) {
      throw;
    } catch (const KeyringLockedRound&) {
      throw;
    } catch (...) {
      // A store that failed is tried again with the server's next round.
      log::warning(log::domain::runner, "revoking this computer's earlier device of the workspace " +
                                            record.workspaceSlug + " failed: " + currentFailureText() +
                                            "; it is tried again later");
      end.serverAway = true;
    }
  }
  return end;
}

void DeviceRevoker::publish() {
  std::optional<std::string> listed;
  for (const auto& record : readPendingRevokes(defaults_)) {
    if (!record.revoked) listed = record.workspaceSlug;
  }
  assign(stillListedIn_, listed);
}

void DeviceRevoker::retryNow() {
  publish();
  nextWait_ = firstWait_;
  startRound();
}

void DeviceRevoker::retryLater() {
  publish();
  if (roundRunning_ || readPendingRevokes(defaults_).empty()) return;
  scheduleAfterWait();
}

void DeviceRevoker::setPaused(bool paused) {
  if (paused_ == paused) return;
  paused_ = paused;
  if (paused_ && timer_) timer_->cancel();
  if (paused_) timer_.reset();
}

void DeviceRevoker::startRound() {
  if (paused_) return;
  if (roundRunning_) {
    roundAgain_ = true;
    return;
  }
  if (readPendingRevokes(defaults_).empty()) return;
  if (timer_) timer_->cancel();
  timer_.reset();
  roundRunning_ = true;
  // The job reaches the revoker through its owner, whose work it runs on.
  runThenDeliver(
      OffMainThread{work_, queue_, log::domain::runner}, weak_from_this(), "revoking earlier devices",
      [this](std::stop_token stop) {
        try {
          return std::optional(runRound(stop));
        } catch (const KeyringLockedRound&) {
          return std::optional<RoundEnd>();
        }
      },
      [](DeviceRevoker& self, Outcome<std::optional<RoundEnd>> outcome) {
        const bool locked = outcome.ok() && !outcome.value();
        self.roundEnded(outcome.ok() && outcome.value() ? *outcome.value() : RoundEnd{true}, locked);
      });
}

void DeviceRevoker::roundEnded(const RoundEnd& end, bool keyringLocked) {
  roundRunning_ = false;
  publish();
  if (keyringLocked) {
    // Each try would ask to unlock it again: the next start, or the keyring
    // opening, tries again.
    log::info(log::domain::runner, "the keyring is locked; earlier devices are revoked once it is open");
    paused_ = true;
    return;
  }
  if (std::exchange(roundAgain_, false)) {
    startRound();
    return;
  }
  if (!end.serverAway) {
    nextWait_ = firstWait_;
    return;
  }
  scheduleAfterWait();
}

void DeviceRevoker::scheduleAfterWait() {
  if (paused_) return;
  if (timer_) timer_->cancel();
  timer_ = queue_.postAfter(nextWait_, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->startRound();
  });
  nextWait_ = std::min(nextWait_ * 2, longestWait_);
}

}  // namespace bv
