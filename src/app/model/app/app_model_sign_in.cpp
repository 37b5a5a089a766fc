/*
 * Runs the browser sign-in: it builds a PKCE verifier and a state value, opens a browser
 * authentication session, and turns the callback URL or the session's end into phase changes. Each
 * session gets an increasing ID, and a completion acts only while that ID is still current, so
 * `clearFlow` silences any late completion. A valid callback is handed either to pairing or to
 * `finishWebSession`, which has the web view post the code together with the stored verifier and
 * state.
 */
#include <variant>

#include "api/identity/pkce.h"
#include "app/model/app/app_model.h"
#include "app/model/app/pairing_row.h"
#include "app/model/app/url_encoding.h"
#include "bv/bundle_info.h"
#include "core/concurrency/main_thread.h"
#include "core/concurrency/observable_assign.h"

namespace bv {

namespace {

constexpr const char* kCallbackScheme = bundle::kURLScheme;
constexpr const char* kSignInNotOpened = "Couldn't open the browser sign-in. Try again.";
constexpr const char* kCallbackInvalid = "The sign-in callback wasn't valid. Try again.";
constexpr const char* kPairingIncomplete = "Pairing didn't complete.";

}  // namespace

bool AppModel::startAuthSession(const std::string& url) {
  // The counter never goes back, so a session started after this one always gets a larger ID and
  // this completion can no longer match.
  const std::uint64_t id = ++lastAuthSessionID_;
  authSessionID_ = id;
  // The completion may come on any thread and after the flow was ended or
  // replaced: it only acts on the main queue, and only for its own session.
  auto completion = [weak = weak_from_this(), id, &queue = queue_](std::optional<std::string> callbackURL,
                                                                   std::optional<WebAuthenticationEnd> end) {
    queue.post([weak, id, callbackURL = std::move(callbackURL), end] {
      auto self = weak.lock();
      if (!self || self->authSessionID_ != id) return;
      self->authSessionCompleted(callbackURL, end);
    });
  };
  authSession_ = browser_.make(url, kCallbackScheme, std::move(completion));
  // The same launcher serves pairing, whose flow leaves `awaitingBrowser` false here.
  assign(awaitingBrowser, activeFlow_ == AuthFlow::webSession);
  if (authSession_ && authSession_->start()) return true;
  // On failure `clearFlow` has already run, so a following `authFailed` finds no flow and shows
  // its message on the welcome phase.
  assign(awaitingBrowser, false);
  authSession_.reset();
  clearFlow();
  return false;
}

// A missing URL means the browser session ended without a callback; `end` then tells why.
void AppModel::authSessionCompleted(std::optional<std::string> callbackURL, std::optional<WebAuthenticationEnd> end) {
  if (!callbackURL) {
    assign(awaitingBrowser, false);
    authSessionEnded(end);
    return;
  }
  handleCallbackURL(*callbackURL);
}

void AppModel::clearFlow() {
  // With the ID gone, a completion still waiting on the queue finds `authSessionID_ != id` and
  // does nothing.
  authSessionID_.reset();
  activeFlow_.reset();
  validator_.pending.reset();
}

void AppModel::beginBrowserSignIn() {
  assertOnMainThread();
  if (phase.get().kind != Phase::Kind::welcome || activeFlow_) return;
  // A sign-out waiting for the keyring would end the session made now.
  if (signOutState.get().kind == SignOutState::Kind::keyringLocked) return;
  assign(awaitingBrowser, true);
  // The verifier stays here for the exchange in `finishWebSession`; only its challenge goes into
  // the sign-in URL.
  pendingVerifier_ = PKCE::verifier();
  // A second random verifier serves as the state value that the validator expects to find in the
  // callback.
  pendingState_ = PKCE::verifier();
  validator_.pending = CallbackValidator::Intent{CallbackValidator::Purpose::webSession, pendingState_};
  activeFlow_ = AuthFlow::webSession;
  if (!startAuthSession(config_.signInURL(pendingState_, PKCE::challenge(pendingVerifier_)))) {
    authFailed(kSignInNotOpened);
  }
}

void AppModel::handleCallbackURL(std::string_view url) {
  assertOnMainThread();
  const auto result = validator_.validate(url);
  if (const auto* rejection = std::get_if<CallbackValidator::Rejection>(&result)) {
    if (*rejection == CallbackValidator::Rejection::superseded) {
      // An earlier pairing page, approved after all: the page that opened
      // last can still be approved.
      if (activeFlow_ == AuthFlow::pairing && pairingPhase.get().kind == PairingPhase::Kind::prompting) {
        assign(pairingPhase, PairingPhase::prompting(kEarlierPairingPageApproved));
      }
      return;
    }
    // Addresses that answer no pending flow are dropped without a word.
    if (validator_.pending) authFailed(kCallbackInvalid);
    return;
  }
  const auto& outcome = std::get<CallbackValidator::Outcome>(result);
  // A resume request only brings the window forward; the flow and its session stay open.
  if (outcome.kind == CallbackValidator::Outcome::Case::resumeRequested) {
    showMainWindow();
    return;
  }
  // The session has done its work; it is let go, not cancelled.
  authSession_.reset();
  authSessionID_.reset();
  if (activeFlow_ == AuthFlow::pairing) {
    // With no active flow, a valid code is dropped.
    finishPairing(outcome.code);
  } else if (activeFlow_ == AuthFlow::webSession) {
    finishWebSession(outcome.code);
  }
}

void AppModel::authFailed(const std::string& message) {
  // Read before `clearFlow`, which empties `activeFlow_`.
  const auto flow = activeFlow_;
  authSession_.reset();
  clearFlow();
  if (flow == AuthFlow::pairing) {
    pairingPhase.set(PairingPhase::failed(message, true));
    return;
  }
  assign(awaitingBrowser, false);
  assign(phase, Phase::welcome(message));
}

void AppModel::authSessionEnded(std::optional<WebAuthenticationEnd> end) {
  assertOnMainThread();
  const auto flow = activeFlow_;
  authSession_.reset();
  clearFlow();
  // An empty `end` compares unequal, so it counts as not cancelled by the user.
  const bool userCancelled = end == WebAuthenticationEnd::cancelledByUser;
  if (flow == AuthFlow::pairing) {
    pairingPhase.set(
        PairingPhase::failed(userCancelled ? std::string(kApprovalCancelledLine) : kPairingIncomplete, true));
  } else if (flow == AuthFlow::webSession) {
    const auto kind = phase.get().kind;
    // A welcome or signed-in phase is left as it is.
    if (kind == Phase::Kind::failed || kind == Phase::Kind::starting || kind == Phase::Kind::finishingSignIn) {
      assign(phase, userCancelled ? Phase::welcome() : Phase::welcome(kSignInIncomplete));
    }
  }
}

void AppModel::cancelBrowserSignIn() {
  assertOnMainThread();
  if (authSession_) {
    authSession_->cancel();
    authSession_.reset();
  }
  clearFlow();
  assign(awaitingBrowser, false);
  if (phase.get().kind == Phase::Kind::finishingSignIn) assign(phase, Phase::welcome());
}

void AppModel::finishWebSession(const std::string& code) {
  // The web session must live in the web view's own cookie store, so the
  // web view itself exchanges the code.
  activeFlow_.reset();
  // `activeFlow_` is cleared, but `pendingVerifier_` and `pendingState_` stay, because the request
  // body below needs them.
  assign(awaitingBrowser, false);
  // Step 1 of the sign-in; `mainFrameResponse` moves it to 2 once a workspace or setup page
  // answers.
  signInStep.set(1);
  assign(phase, Phase::finishingSignIn());

  std::string origin = config_.serverOrigin;
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  while (!origin.empty() && origin.front() == '/') origin.erase(origin.begin());
  WebRequest request{
      .url = config_.serverOrigin + "/api/auth/desktop/web-session",
      .method = "POST",
      .headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Origin", origin}},
      .body = formEncoded({{"code", code}, {"code_verifier", pendingVerifier_}, {"state", pendingState_}}),
      .timeoutSeconds = 60,
  };
  loadInWebView(request);
}

}  // namespace bv
