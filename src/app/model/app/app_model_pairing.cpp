#include <utility>

#include "api/client/failure_log_text.h"
#include "api/identity/pkce.h"
#include "app/model/app/app_model.h"
#include "app/model/app/pairing_page_probe.h"
#include "core/concurrency/main_thread.h"
#include "core/concurrency/observable_assign.h"
#include "core/concurrency/run_then_deliver.h"
#include "core/log/log.h"

namespace bv {

namespace {

constexpr const char* kPairingNotOpened = "Couldn't open the pairing browser session.";

}  // namespace

bool AppModel::pairingConditionsHold() const {
  // A locked keyring may hold this computer's pairing: a new one would leave
  // it live on the server beside the new device.
  // Nor while a sign-out has not deleted this computer's secrets yet.
  const auto signingOut = signOutState.get().kind;
  return phase.get().kind == Phase::Kind::signedIn && !activeFlow_ && !runner_->isPaired() &&
         keyring.get() == KeyringState::available && !signOutPending() &&
         (signingOut == SignOutState::Kind::none || signingOut == SignOutState::Kind::signedOut);
}

bool AppModel::mayStartPairing() const {
  const auto pairing = pairingPhase.get().kind;
  return pairing != PairingPhase::Kind::preparing && pairing != PairingPhase::Kind::exchanging &&
         pairingConditionsHold();
}

bool AppModel::pairingAttemptGoesOn(std::uint64_t attempt) {
  if (attempt != pairingAttempt_ || pairingPhase.get().kind != PairingPhase::Kind::preparing) return false;
  if (pairingConditionsHold()) return true;
  // Nothing else would ever leave "preparing", and it blocks a new start.
  assign(pairingPhase, PairingPhase::idle());
  return false;
}

void AppModel::startPairing(const std::string& workspace) {
  assertOnMainThread();
  // While the browser step waits (its page may never have loaded), asking
  // again starts over: the waiting session is let go.
  if (activeFlow_ == AuthFlow::pairing && pairingPhase.get().kind == PairingPhase::Kind::prompting) {
    const auto session = std::exchange(authSession_, nullptr);
    // Its page may still be approved; that approval is then told apart.
    if (validator_.pending) rememberSupersededPairing(*validator_.pending);
    clearFlow();
    assign(pairingPhase, PairingPhase::idle());
    if (session) session->cancel();
  }
  if (!mayStartPairing()) return;
  // Marked before anything can fail: a failed automatic attempt is not
  // repeated by itself for this workspace.
  setupDefaults_.setBool(setupKey(kPairingPromptPrefix, workspace), true);
  assign(pairingPhase, PairingPhase::preparing());
  // Other main-thread work goes first.
  queue_.post([weak = weak_from_this(), attempt = ++pairingAttempt_, workspace] {
    if (auto self = weak.lock()) self->preparePairing(attempt, workspace);
  });
}

void AppModel::rememberSupersededPairing(const CallbackValidator::Intent& intent) {
  // A few pages back is as far as a user goes.
  constexpr std::size_t kKept = 8;
  auto& superseded = validator_.superseded;
  superseded.push_back(intent);
  if (superseded.size() > kKept) superseded.erase(superseded.begin());
}

void AppModel::preparePairing(std::uint64_t attempt, const std::string& workspace) {
  if (!pairingAttemptGoesOn(attempt)) return;
  // Loading or creating the key may wait on a keyring prompt: the window
  // keeps drawing meanwhile.
  runThenDeliver(
      OffMainThread{background_, queue_, log::domain::app}, weak_from_this(), "preparing this computer’s device key",
      [starter = pairingStarter_] { return starter->deviceKeyThumbprint(); },
      [attempt, workspace](AppModel& self, Outcome<std::string> outcome) {
        if (!outcome.ok()) {
          log::warning(log::domain::app, "couldn't prepare this computer’s device key: " +
                                             failureLogText(outcome.failure()) + "; pairing stops");
        }
        if (!outcome.ok()) {
          self.deviceKeyPrepared(attempt, workspace, std::nullopt, deviceKeyFailureText(outcome.failure()));
          return;
        }
        self.deviceKeyPrepared(attempt, workspace, std::move(outcome.value()), {});
      },
      FailureLog::byOwner);
}

void AppModel::deviceKeyPrepared(std::uint64_t attempt, const std::string& workspace,
                                 const std::optional<std::string>& thumbprint, const std::string& failure) {
  if (!pairingAttemptGoesOn(attempt)) return;
  if (!thumbprint) {
    pairingPhase.set(PairingPhase::failed(failure, false));
    return;
  }
  PairingPage page{.url = {}, .verifier = PKCE::verifier(), .state = PKCE::verifier()};
  page.url = config_.pairURL(page.state, PKCE::challenge(page.verifier), *thumbprint, workspace);
  if (!transport_) return openPairingPage(std::move(page));
  // A server that does not answer is said here, not left to a browser page
  // the app never sees; the attempt stays "preparing" meanwhile, which the
  // transport's idle limit bounds.
  runThenDeliver(
      OffMainThread{background_, queue_, log::domain::app}, weak_from_this(), "asking for the pairing page",
      [transport = transport_, url = page.url](std::stop_token stop) {
        return pairingPageUnreached(*transport, url, stop);
      },
      [attempt, page](AppModel& self, Outcome<std::optional<std::string>> unreached) {
        if (!self.pairingAttemptGoesOn(attempt)) return;
        // A question that failed otherwise (logged) leaves it to the browser.
        if (unreached.ok() && unreached.value()) {
          self.pairingPhase.set(PairingPhase::failed(*unreached.value(), true));
          return;
        }
        self.openPairingPage(page);
      });
}

void AppModel::openPairingPage(PairingPage page) {
  pendingVerifier_ = std::move(page.verifier);
  pendingState_ = std::move(page.state);
  validator_.pending = CallbackValidator::Intent{CallbackValidator::Purpose::pairing, pendingState_};
  activeFlow_ = AuthFlow::pairing;
  assign(pairingPhase, PairingPhase::prompting());
  if (!startAuthSession(page.url)) pairingPhase.set(PairingPhase::failed(kPairingNotOpened, true));
}

void AppModel::finishPairing(const std::string& code) {
  assign(pairingPhase, PairingPhase::exchanging());
  activeFlow_.reset();
  runThenDeliver(
      OffMainThread{background_, queue_, log::domain::app}, weak_from_this(), "the pairing exchange",
      [starter = pairingStarter_, code, state = pendingState_, verifier = pendingVerifier_](std::stop_token stop) {
        starter->completePairing(code, state, verifier, stop);
      },
      [errorText = pairingErrorText_](AppModel& self, Outcome<void> outcome) {
        std::optional<std::string> failure;
        if (!outcome.ok()) {
          log::warning(log::domain::app, "the pairing exchange failed: " + failureLogText(outcome.failure()) +
                                             "; pairing stops and can be tried again");
          failure = errorText(outcome.failure());
        }
        self.pairingExchangeEnded(failure);
      },
      FailureLog::byOwner);
}

void AppModel::pairingExchangeEnded(std::optional<std::string> failure) {
  // A success may have been taken already, when the runner became paired.
  if (pairingPhase.get().kind == PairingPhase::Kind::exchanging) {
    pairingPhase.set(failure ? PairingPhase::failed(*failure, true) : PairingPhase::paired());
  }
  if (signOutAfterExchange_) {
    signOutAfterExchange_ = false;
    signOut();
  }
}

void AppModel::pairCurrentWorkspace() {
  assertOnMainThread();
  if (auto slug = currentWorkspaceSlug()) startPairing(*slug);
}

void AppModel::cancelPairingApproval() {
  assertOnMainThread();
  if (activeFlow_ != AuthFlow::pairing || pairingPhase.get().kind != PairingPhase::Kind::prompting) return;
  const auto session = authSession_;
  authSessionEnded(WebAuthenticationEnd::cancelledByUser);
  if (session) session->cancel();
}

}  // namespace bv
