/*
 * Keeps the secrets of devices whose revoke failed and retries those revokes in rounds until each
 * is revoked, forgotten or dismissed. The records live in the settings through readPendingRevokes
 * and writePendingRevokes and are read fresh each time under recordsLock_, while each device's key
 * and session sit in a store chosen by storeFor_. keep and forget add or end records from a
 * worker, and the main thread drives rounds through retryNow, retryLater, setPaused and timers. A
 * round runs runRound on a worker, which calls revokeOne per record of this origin, and roundEnded
 * then schedules the next round. publish turns the records and the pause into the one device
 * stillListed_ shows.
 */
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

// A round found the keyring locked: it waits for the keyring, not the server.
struct KeyringLockedRound {};

}  // namespace

// Only these answers count as the server no longer knowing the session, and revokeOne treats them
// like a revoke that went through.
bool revokeSessionOver(const APIError& error) {
  return error.kind() == APIError::Case::unauthorized || error.kind() == APIError::Case::signedOut ||
         error.kind() == APIError::Case::notFound || (error.kind() == APIError::Case::http && error.status() == 404);
}

// Rethrowing is how the stored failure's type is learned; the catch clauses then sort it by kind.
bool revokeWaitsForServer(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const APIError& error) {
    switch (error.kind()) {
      case APIError::Case::transport:
      case APIError::Case::rateLimited: return true;
      // For example a 503 or a 408 waits for the server, but a 403 or a 404 does not.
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

// The constructor is private so every revoker lives in a shared_ptr, which weak_from_this in the
// timer and worker callbacks needs; publishing at once shows records left over from an earlier
// run.
std::shared_ptr<DeviceRevoker> DeviceRevoker::create(Parts parts) {
  std::shared_ptr<DeviceRevoker> revoker(new DeviceRevoker(std::move(parts)));
  revoker->publish();
  return revoker;
}

// longestWait_ is raised to at least the first wait, so the doubling never drops below it: a first
// wait of 30 and a longest of 10 give 30 for both.
DeviceRevoker::DeviceRevoker(Parts parts)
    : queue_(parts.queue),
      defaults_(parts.defaults),
      work_(parts.work),
      origin_(std::move(parts.origin)),
      baseURL_(std::move(parts.baseURL)),
      transport_(std::move(parts.transport)),
      appVersion_(std::move(parts.appVersion)),
      clock_(std::move(parts.clock)),
      storeFor_(std::move(parts.storeFor)),
      firstWait_(parts.firstWaitSeconds),
      longestWait_(std::max(parts.longestWaitSeconds, parts.firstWaitSeconds)),
      stillListed_(parts.queue, std::nullopt),
      nextWait_(parts.firstWaitSeconds) {}

// Only the pending timer is cancelled; its callback holds a weak pointer, so a timer that still
// fires finds no revoker.
DeviceRevoker::~DeviceRevoker() {
  if (timer_) timer_->cancel();
}

// Not cached: keep, forget and rounds on other threads change the stored list, so every reader
// reads it again.
std::vector<PendingRevoke> DeviceRevoker::records() const {
  std::lock_guard lock(recordsLock_);
  return readPendingRevokes(defaults_, origin_);
}

// The records are read and written in two separate locked sections, because storeFor_ runs outside
// the lock and may throw or wait on the keyring.
bool DeviceRevoker::keep(const DeviceTokens& tokens, const std::optional<std::string>& key, RevokeAnswer answer,
                         const std::optional<std::string>& origin) {
  const std::string slot = pendingRevokeSlot(tokens.deviceId);
  std::optional<KeptIn> in;
  {
    std::lock_guard lock(recordsLock_);
    const auto records = readPendingRevokes(defaults_, origin_);
    const auto found = std::ranges::find(records, slot, &PendingRevoke::slot);
    // Revoked already: nothing is sent again, and the next round deletes
    // what is left.
    if (found != records.end() && found->answer == RevokeAnswer::revoked) return true;
    // An existing record's store is reused, so a second keep of the same device writes into the
    // store its record already names.
    if (found != records.end()) in = found->keptIn;
  }
  // Where it goes is chosen before the record is written: the record names
  // the store, and a store that cannot be had leaves nothing recorded.
  const KeptStore kept = storeFor_(slot, in);
  {
    // Recorded before anything is stored: a quit in between leaves a record
    // that the next round drops, never secrets that nothing names.
    std::lock_guard lock(recordsLock_);
    // Read again, since another thread may have changed the list while the store was chosen.
    auto records = readPendingRevokes(defaults_, origin_);
    const auto found = std::ranges::find(records, slot, &PendingRevoke::slot);
    if (found == records.end()) {
      records.push_back({slot, tokens.workspaceSlug, origin.value_or(origin_), kept.in, answer});
    } else if (answer == RevokeAnswer::refused) {
      found->answer = answer;
    }
    writePendingRevokes(defaults_, records);
  }
  // Without a key of its own in the call or in the slot, no session can be restored to revoke
  // with, so the just-written record is dropped and false returned.
  if (key) {
    kept.store->saveDeviceKey(*key);
  } else if (!kept.store->loadDeviceKey()) {
    drop(slot);
    return false;
  }
  // The tokens go in last, after the key they depend on.
  kept.store->saveDeviceTokens(tokens);
  return true;
}

// Does nothing when no record has this device's slot.
void DeviceRevoker::forget(std::string_view deviceId) {
  const std::string slot = pendingRevokeSlot(deviceId);
  const auto all = records();
  const auto found = std::ranges::find(all, slot, &PendingRevoke::slot);
  if (found == all.end()) return;
  // Marked revoked before the secrets are deleted: if deleteAll throws, the next round sees a
  // revoked record and only cleans up, never sending the revoke again.
  markAnswer(slot, RevokeAnswer::revoked);
  storeFor_(slot, found->keptIn).store->deleteAll();
  drop(slot);
}

// Sets the answer on every record with this slot, then writes the whole list back.
void DeviceRevoker::markAnswer(const std::string& slot, RevokeAnswer answer) {
  std::lock_guard lock(recordsLock_);
  auto records = readPendingRevokes(defaults_, origin_);
  for (auto& record : records) {
    if (record.slot == slot) record.answer = answer;
  }
  writePendingRevokes(defaults_, records);
}

void DeviceRevoker::drop(const std::string& slot) {
  std::lock_guard lock(recordsLock_);
  auto records = readPendingRevokes(defaults_, origin_);
  std::erase_if(records, [&](const PendingRevoke& r) { return r.slot == slot; });
  writePendingRevokes(defaults_, records);
}

// A record already marked revoked skips straight to deleting its secrets and record.
DeviceRevoker::Tried DeviceRevoker::revokeOne(const PendingRevoke& revoke, std::stop_token stop) {
  const auto store = storeFor_(revoke.slot, revoke.keptIn).store;
  if (revoke.answer != RevokeAnswer::revoked) {
    APIClient client(baseURL_, transport_, store, appVersion_, clock_, APIClient::SessionLoad::onRestore);
    std::optional<DeviceTokens> tokens;
    try {
      // The session is restored only when the store holds a key; otherwise currentTokens decides
      // whether anything is left to revoke with.
      if (store->loadDeviceKey()) client.restoreSession();
      tokens = client.currentTokens();
    } catch (const KeyStoreError& error) {
      // A locked keyring ends the whole round, since every other device in the same keyring would
      // hit the lock too.
      if (error.kind() == KeyStoreError::Case::keyringLocked) throw KeyringLockedRound{};
      throw;
    }
    // Nothing to revoke with: the secrets and record go and the device counts as done.
    if (!tokens) {
      log::warning(log::domain::runner, "a device of the workspace " + revoke.workspaceSlug +
                                            " waiting to be revoked has no key or session left to revoke it with; it "
                                            "is forgotten here and stays on the workspace's Devices page");
      store->deleteAll();
      drop(revoke.slot);
      return Tried::done;
    }
    try {
      client.revokeDevice(tokens->deviceId, stop);
      log::info(log::domain::runner,
                "the server revoked this computer's earlier device of the workspace " + revoke.workspaceSlug);
    } catch (const APIError& error) {
      if (revokeWaitsForServer(std::current_exception())) {
        // failedBy separates a server nothing reached from one that answered badly; roundEnded
        // reports the two differently.
        return failedBy(std::current_exception()) == FailedBy::unreached ? Tried::unreached : Tried::serverAway;
      }
      if (!revokeSessionOver(error)) {
        // Kept with its secrets: the next try learns when the user removed
        // it on the Devices page, and the notice stays until then.
        if (revoke.answer != RevokeAnswer::refused) {
          log::warning(log::domain::runner,
                       "the server refused to revoke this computer's earlier device of the workspace " +
                           revoke.workspaceSlug + " (" + error.what() +
                           "); it stays listed on the workspace's Devices page, and its key and session are kept "
                           "until it is removed there or the notice is dismissed");
          markAnswer(revoke.slot, RevokeAnswer::refused);
        }
        return Tried::refused;
      }
      log::info(log::domain::runner, "the server no longer lists this computer's earlier device of the workspace " +
                                         revoke.workspaceSlug + " (" + error.what() + ")");
    }
    // A session the server ends up here too, recorded as revoked before deleteAll for the same
    // reason as in forget.
    markAnswer(revoke.slot, RevokeAnswer::revoked);
  }
  store->deleteAll();
  drop(revoke.slot);
  return Tried::done;
}

DeviceRevoker::RoundEnd DeviceRevoker::runRound(std::stop_token stop) {
  // Held for the whole round so a dismissal on another worker waits until this round has written
  // back what it changes.
  std::lock_guard tries(triesLock_);
  RoundEnd end;
  // Works on a snapshot; records kept during the round are picked up by roundLater_ or
  // roundAgain_.
  for (const auto& record : records()) {
    throwIfCancelled(stop);
    // Another server's device waits for the app to talk to that server.
    if (record.origin != origin_) continue;
    try {
      switch (revokeOne(record, stop)) {
        case Tried::done: break;
        case Tried::serverAway: end.serverAway = true; break;
        case Tried::unreached: end.serverAway = end.unreached = true; break;
        case Tried::refused: end.refused = true; break;
      }
    } catch (const Cancelled&) {
      throw;
    } catch (const KeyringLockedRound&) {
      // Both stop the round: a stop ends it, and a locked keyring reaches startRound's job as an
      // empty result.
      throw;
    } catch (...) {
      // A store that failed or did not answer is not known now, never
      // empty: tried again with the server's next round.
      log::warning(log::domain::runner, "revoking this computer's earlier device of the workspace " +
                                            record.workspaceSlug + " failed: " + currentFailureText() +
                                            "; it is tried again later");
      // Counted as server away, so the record is tried again after the growing wait.
      end.serverAway = true;
    }
  }
  return end;
}

// The last non-revoked record in list order wins. Its reason goes other server first, then
// refused, then keyringLocked while paused, else serverAway.
void DeviceRevoker::publish() {
  std::optional<ListedDevice> listed;
  for (const auto& record : records()) {
    if (record.answer == RevokeAnswer::revoked) continue;
    ListedBecause because = ListedBecause::serverAway;
    if (record.origin != origin_) {
      because = ListedBecause::otherServer;
    } else if (record.answer == RevokeAnswer::refused) {
      because = ListedBecause::refused;
    } else if (paused_) {
      because = ListedBecause::keyringLocked;
    }
    listed = ListedDevice{record.slot, record.workspaceSlug, record.origin, because};
  }
  assign(stillListed_, listed);
}

void DeviceRevoker::retryNow() {
  publish();
  // Resetting the wait here means a round after retryNow that finds the server away waits the
  // first wait again.
  nextWait_ = firstWait_;
  startRound();
}

void DeviceRevoker::retryLater() {
  publish();
  // The round under way is left alone; roundEnded sees roundLater_ and schedules a waited round.
  if (roundRunning_) {
    roundLater_ = true;
    return;
  }
  if (records().empty()) return;
  scheduleAfterWait();
}

void DeviceRevoker::setPaused(bool paused) {
  if (paused_ == paused) return;
  paused_ = paused;
  // Pausing drops the pending timer; resuming starts nothing until the next retryNow.
  if (paused_ && timer_) timer_->cancel();
  if (paused_) timer_.reset();
  publish();
}

void DeviceRevoker::dismiss(const std::string& slot) {
  runThenDeliver(
      OffMainThread{work_, queue_, log::domain::runner}, weak_from_this(), "forgetting a device still listed",
      [this, slot](std::stop_token) {
        // Waits for a running round to finish before deleting anything.
        std::lock_guard tries(triesLock_);
        const auto all = records();
        const auto found = std::ranges::find(all, slot, &PendingRevoke::slot);
        if (found == all.end()) return;
        // Its secrets first: a record stays as long as anything it names.
        storeFor_(slot, found->keptIn).store->deleteAll();
        drop(slot);
        log::info(log::domain::runner, "a device of the workspace " + found->workspaceSlug +
                                           " still listed was dismissed; its key and session are deleted here");
      },
      [](DeviceRevoker& self, Outcome<void>) { self.publish(); });
}

void DeviceRevoker::startRound() {
  if (paused_) return;
  // A request during a round is remembered and run straight after it ends.
  if (roundRunning_) {
    roundAgain_ = true;
    return;
  }
  if (records().empty()) return;
  // A round starting now makes the pending timed round unneeded.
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
          // An empty result tells the completion the keyring was locked, as opposed to a failure
          // of the job.
          return std::optional<RoundEnd>();
        }
      },
      [](DeviceRevoker& self, Outcome<std::optional<RoundEnd>> outcome) {
        const bool locked = outcome.ok() && !outcome.value();
        // A failed job becomes RoundEnd{true}, which sets only serverAway, so it is retried after
        // the growing wait.
        self.roundEnded(outcome.ok() && outcome.value() ? *outcome.value() : RoundEnd{true}, locked);
      });
}

void DeviceRevoker::followServer(std::shared_ptr<ServerReturnWait> wait) { serverWait_ = std::move(wait); }

void DeviceRevoker::roundEnded(const RoundEnd& end, bool keyringLocked) {
  roundRunning_ = false;
  // unreached takes precedence over the other failures, and a round with no failure settles the
  // wait.
  if (serverWait_ && end.unreached) {
    serverWait_->failed(FailedBy::unreached, firstWait_);
  } else if (serverWait_ && (end.serverAway || end.refused)) {
    serverWait_->failed(FailedBy::other, firstWait_);
  } else if (serverWait_) {
    serverWait_->settled();
  }
  // Taken before the keyring check so the flag is cleared on every path.
  const bool later = std::exchange(roundLater_, false);
  if (keyringLocked) {
    // Each try would ask to unlock it again: the keyring opening, or the
    // next start, tries again.
    log::info(log::domain::runner, "the keyring is locked; earlier devices are revoked once it is open");
    // A round asked for meanwhile is dropped too, since it would find the keyring locked again.
    roundAgain_ = false;
    setPaused(true);
    return;
  }
  publish();
  if (std::exchange(roundAgain_, false)) {
    startRound();
    return;
  }
  // Only a round the server stayed away from keeps the growing wait; any other resets it.
  if (!end.serverAway) nextWait_ = firstWait_;
  if (end.serverAway || later) {
    scheduleAfterWait();
  } else if (end.refused) {
    scheduleAfter(longestWait_);
  }
}

void DeviceRevoker::scheduleAfterWait() {
  if (paused_) return;
  scheduleAfter(nextWait_);
  // With 30 and 900: waits of 30, 60, 120, 240, 480, then 900, since 960 is capped.
  nextWait_ = std::min(nextWait_ * 2, longestWait_);
}

void DeviceRevoker::scheduleAfter(double seconds) {
  if (paused_) return;
  if (timer_) timer_->cancel();
  // Replaces any earlier timer, so at most one timed round is pending.
  timer_ = queue_.postAfter(seconds, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->startRound();
  });
}

}  // namespace bv
