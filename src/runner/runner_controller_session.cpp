// Pairing and sign-out of the runner controller.
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "api/client/api_error.h"
#include "api/identity/key_store_error.h"
#include "core/concurrency/cancelled.h"
#include "core/concurrency/observable_assign.h"
#include "core/errors/failure_text.h"
#include "core/log/log.h"
#include "runner/runner_controller.h"

namespace bv {

namespace {

// A sign-out that could not keep or delete a secret: the keyring stayed
// locked, or the store failed otherwise.
SignOutState blockedBy(const std::exception_ptr& failure) {
  if (isKeyringLocked(failure)) {
    return SignOutState::of(SignOutState::Kind::keyringLocked,
                            std::string(RunnerController::kSignOutKeyringLockedMessage));
  }
  return SignOutState::of(SignOutState::Kind::failed, std::string(RunnerController::kSignOutFailedMessage));
}

// Where a sign-out ended: signedOut, keyringLocked or failed.
SignOutState signOutOf(APIClient& client, KeyStoring& keyStore, DeviceRevoker& revoker, Defaults& defaults,
                       const std::function<void()>& readSessionOfThisServer, std::stop_token stop) {
  // The saved session first: it asks to unlock the keyring, and a keyring
  // that stays locked ends the sign-out before anything changed, so that
  // unlocking it later finishes the same sign-out, revoke included. A
  // session of another server is set aside before it is read, as at a
  // start: its revoke is kept for that server, never sent to this one.
  try {
    readSessionOfThisServer();
  } catch (const Cancelled&) {
    throw;
  } catch (...) {
    log::warning(log::domain::runner, "reading this device's session to sign out failed: " + currentFailureText() +
                                          "; this computer stays paired until the keyring is unlocked");
    return SignOutState::of(SignOutState::Kind::keyringLocked,
                            std::string(RunnerController::kSignOutKeyringLockedMessage));
  }
  using Revoke = RunnerController::Revoke;
  const auto revoke = [&] { return defaults.string(RunnerController::kRevokeKey); };
  // A revoke an earlier attempt of this sign-out got through is not sent
  // again: the server would refuse the ended session.
  if (const auto tokens = client.currentTokens(); tokens && revoke() != Revoke::kDone) {
    std::optional<std::string> unanswered;
    RevokeAnswer answer = RevokeAnswer::none;
    try {
      client.revokeDevice(tokens->deviceId, stop);
      defaults.setString(RunnerController::kRevokeKey, Revoke::kDone);
      // Kept by an earlier attempt of this sign-out: nothing is left to try.
      revoker.forget(tokens->deviceId);
    } catch (const Cancelled&) {
      throw;
    } catch (const APIError& error) {
      if (revokeWaitsForServer(std::current_exception())) {
        unanswered = currentFailureText();
      } else if (revokeSessionOver(error)) {
        // The session is over there: asking again changes nothing.
        log::warning(log::domain::runner, "the server no longer lists this device (" + currentFailureText() +
                                              "); signing out here, without asking again");
        defaults.setString(RunnerController::kRevokeKey, Revoke::kDone);
        revoker.forget(tokens->deviceId);
      } else {
        // Refused: the workspace still lists this computer, and what revokes
        // it is kept until it is removed on the Devices page or the user
        // dismisses the notice.
        unanswered = currentFailureText();
        answer = RevokeAnswer::refused;
      }
    } catch (...) {
      unanswered = currentFailureText();
    }
    if (unanswered) {
      // This computer signs out all the same, and what revokes it is kept
      // apart until the server agrees.
      log::warning(log::domain::runner,
                   "revoking this device on the server failed: " + *unanswered + "; signing out here all the same, " +
                       (answer == RevokeAnswer::refused ? "and keeping what revokes it until it is removed on the "
                                                          "workspace's Devices page"
                                                        : "and revoking it once the server answers"));
      try {
        if (!revoker.keep(*tokens, keyStore.loadDeviceKey(), answer)) {
          log::warning(log::domain::runner,
                       "this device has no key left to revoke it with; it stays listed on "
                       "the workspace's Devices page");
        }
        defaults.setString(RunnerController::kRevokeKey, Revoke::kPending);
      } catch (const Cancelled&) {
        throw;
      } catch (...) {
        const auto failure = std::current_exception();
        log::warning(log::domain::runner, "keeping what revokes this device failed: " + failureText(failure) +
                                              "; this computer stays paired and the user is asked to sign out again");
        return blockedBy(failure);
      }
    }
  }
  const bool serverReached = revoke() != Revoke::kPending;
  try {
    client.signOut();
  } catch (const Cancelled&) {
    throw;
  } catch (...) {
    const auto failure = std::current_exception();
    log::warning(log::domain::runner, "deleting this device's key and tokens failed: " + failureText(failure) +
                                          "; this computer stays paired and the user is asked to sign out again");
    return blockedBy(failure);
  }
  return SignOutState::signedOut(serverReached);
}

}  // namespace

APIClient& RunnerController::deviceClient() {
  if (runner_->isSigningOut()) throw APIError::signedOut();
  return *client_;
}

std::string RunnerController::deviceKeyThumbprint() { return client_->deviceThumbprint(); }

void RunnerController::completePairing(const std::string& code, const std::string& state, const std::string& verifier,
                                       std::stop_token stop) {
  completePairing(code, state, verifier, pairingDeviceName(hostName_()), std::move(stop));
}

void RunnerController::completePairing(const std::string& code, const std::string& state, const std::string& verifier,
                                       const std::string& deviceName, std::stop_token stop) {
  // The store is read first: a pairing never writes over a session it has
  // not read (a keyring that has not answered fails it here), and a device
  // found stored is kept for its revoke before anything replaces it.
  setAsideStoredDevice();
  // Written ahead: the session the exchange stores belongs to this server.
  defaults_.setString(kSessionOriginKey, origin_);
  const DeviceTokens tokens = client_->pairExchange(code, state, verifier, deviceName, std::move(stop));
  onMain([slug = tokens.workspaceSlug](RunnerController& self) { self.pairingCompleted(slug); });
}

void RunnerController::setAsideStoredDevice() {
  const auto stored = keyStore_->loadDeviceTokens();
  if (!stored) return;
  // The key stays: it is the one this pairing announced.
  log::warning(log::domain::runner,
               "pairing found the device of the workspace " + stored->workspaceSlug +
                   " still stored; it is revoked, and kept until the server agrees, before the new one is stored");
  // For the server it was paired with, which may not be this one.
  if (!revoker_->keep(*stored, keyStore_->loadDeviceKey(), RevokeAnswer::none, defaults_.string(kSessionOriginKey))) {
    log::warning(log::domain::runner, "that device has no key to revoke it with; it stays on the Devices page");
  }
  keyStore_->deleteDeviceTokens();
}

void RunnerController::pairingCompleted(const std::string& workspaceSlug) {
  assign(signOutState_, SignOutState{});
  // A new session: a revoke of the last one is no business of its sign-out,
  // and the server has just answered for the ones waiting.
  defaults_.remove(kRevokeKey);
  revoker_->retryNow();
  runner_->setSigningOut(false);
  pairedWorkspaceSlug_.set(workspaceSlug);
  isPaired_.set(true);
  // The device of this pairing gets a presence report even when the runner
  // kept running through the lost session before it.
  runner_->pairingCompleted();
  runner_->start();
  // A relay loop that ended by itself (its session expired) or that belongs
  // to the previous pairing is replaced by a fresh one.
  relay_->stop();
  startRelayIfOptedIn();
  refreshStatus();
}

void RunnerController::signOut() {
  onMain([](RunnerController& self) { self.doSignOut(); });
}

bool RunnerController::signOutPending() const { return defaults_.boolean(kSignOutPendingKey).value_or(false); }

void RunnerController::doSignOut() {
  // From now on nothing speaks for this device, whoever asks.
  runner_->setSigningOut(true);
  runner_->stop();
  relay_->stop();
  // One at a time: a second request while one runs is that one.
  if (signOutState_.get().kind == SignOutState::Kind::signingOut && signOutRunning_) return;
  // Remembered until the secrets are gone: a restart finishes it.
  defaults_.setBool(kSignOutPendingKey, true);
  auto running = SignOutState::of(SignOutState::Kind::signingOut);
  running.attempt = signOutState_.get().attempt;
  signOutState_.set(std::move(running));
  // A keyring that has not answered is neither locked nor empty: the
  // sign-out goes on once the session is read.
  if (keyringState_.get() == KeyringState::waiting) {
    refreshStatus();
    return;
  }
  signOutRunning_ = true;
  refreshStatus();
  // The job reaches the client and the session's set-aside through the
  // controller, whose destructor waits for it; it does not hold the
  // controller itself.
  runThenDeliver(
      offMain(), weak_from_this(), "signing out",
      [this, client = client_.get(), keyStore = keyStore_.get(), revoker = revoker_.get(),
       &defaults = defaults_](std::stop_token stop) {
        return signOutOf(
            *client, *keyStore, *revoker, defaults, [this] { readSessionOfThisServer(); }, stop);
      },
      [](RunnerController& self, Outcome<SignOutState> ended) {
        self.signOutRunning_ = false;
        if (ended.ok()) self.signOutEnded(std::move(ended.value()));
      });
}

void RunnerController::signOutEnded(SignOutState ended) {
  ended.attempt = ++endedSignOuts_;
  if (ended.kind != SignOutState::Kind::signedOut) {
    // Secrets are still stored: the next launch would be paired with them,
    // so this one does not claim otherwise, and the runner stays stopped.
    if (ended.kind == SignOutState::Kind::keyringLocked) assign(keyringState_, KeyringState::locked);
    signOutState_.set(std::move(ended));
    refreshStatus();
    return;
  }
  defaults_.remove(kSignOutPendingKey);
  // What the server still lists is said with this state, and the revoker
  // goes on with it.
  defaults_.remove(kRevokeKey);
  revoker_->retryLater();
  runner_->setSigningOut(false);
  // Told first: whoever sees the keyring open or this computer unpaired
  // knows the sign-out is over.
  signOutState_.set(std::move(ended));
  // Nothing is stored any more, locked or not.
  assign(keyringState_, KeyringState::available);
  isPaired_.set(false);
  pairedWorkspaceSlug_.set(std::nullopt);
  activeWork_.set(std::nullopt);
  refreshStatus();
}

}  // namespace bv
