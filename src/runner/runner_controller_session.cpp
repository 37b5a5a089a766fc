// Pairing and sign-out of the runner controller.
#include <exception>
#include <utility>

#include "core/concurrency/cancelled.h"
#include "core/concurrency/observable_assign.h"
#include "core/errors/failure_text.h"
#include "core/log/log.h"
#include "runner/runner_controller.h"

namespace bv {

namespace {

SignOutFailure signOutFailureOf(const std::exception_ptr& failure) {
  return SignOutFailure{std::string(RunnerController::kSignOutFailedMessage), failureText(failure)};
}

// Revokes this device on the server (a failure is only logged), then
// deletes its key and tokens; what could not be deleted.
std::optional<SignOutFailure> signOutOf(APIClient& client, std::stop_token stop) {
  if (const auto tokens = client.currentTokens()) {
    try {
      client.revokeDevice(tokens->deviceId, stop);
    } catch (const Cancelled&) {
      throw;
    } catch (...) {
      // The server may be unreachable: this computer signs out all the same.
      log::warning(log::domain::runner, "revoking this device on the server failed: " + currentFailureText() +
                                            "; signing out here all the same");
    }
  }
  try {
    // Deletes the key and the tokens each, even when the other fails.
    client.signOut();
  } catch (const Cancelled&) {
    throw;
  } catch (...) {
    auto failure = signOutFailureOf(std::current_exception());
    log::warning(log::domain::runner, "deleting this device's key and tokens failed: " + failure.detail +
                                          "; this computer stays paired and the user is asked to sign out again");
    return failure;
  }
  return std::nullopt;
}

}  // namespace

std::string RunnerController::deviceKeyThumbprint() { return client_->deviceThumbprint(); }

void RunnerController::completePairing(const std::string& code, const std::string& state, const std::string& verifier,
                                       std::stop_token stop) {
  completePairing(code, state, verifier, pairingDeviceName(hostName_()), std::move(stop));
}

void RunnerController::completePairing(const std::string& code, const std::string& state, const std::string& verifier,
                                       const std::string& deviceName, std::stop_token stop) {
  const DeviceTokens tokens = client_->pairExchange(code, state, verifier, deviceName, std::move(stop));
  onMain([slug = tokens.workspaceSlug](RunnerController& self) { self.pairingCompleted(slug); });
}

void RunnerController::pairingCompleted(const std::string& workspaceSlug) {
  assign(signOutFailure_, std::nullopt);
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

void RunnerController::doSignOut() {
  runner_->stop();
  relay_->stop();
  // The job reaches the client through the controller, whose destructor
  // waits for it; it does not hold the controller itself.
  runThenDeliver(
      offMain(), weak_from_this(), "signing out",
      [client = client_.get()](std::stop_token stop) { return signOutOf(*client, stop); },
      [](RunnerController& self, Outcome<std::optional<SignOutFailure>> failure) {
        if (failure.ok()) self.signOutEnded(std::move(failure.value()));
      });
}

void RunnerController::signOutEnded(std::optional<SignOutFailure> failure) {
  if (failure) {
    failure->attempt = ++failedSignOuts_;
    // Secrets are still stored: the next launch would be paired with them,
    // so this one does not claim otherwise.
    signOutFailure_.set(std::move(failure));
    refreshStatus();
    return;
  }
  assign(signOutFailure_, std::nullopt);
  // Nothing is stored any more, locked or not.
  assign(keyringState_, KeyringState::available);
  isPaired_.set(false);
  pairedWorkspaceSlug_.set(std::nullopt);
  activeWork_.set(std::nullopt);
  refreshStatus();
}

}  // namespace bv
