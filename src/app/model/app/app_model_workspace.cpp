#include <utility>
#include <variant>

#include "app/model/app/app_model.h"
#include "app/model/app/path_segment.h"
#include "app/model/app/still_listed_notice.h"
#include "app/model/app/url_encoding.h"
#include "app/model/attention/workspace_names.h"
#include "app/model/web/web_address.h"
#include "core/concurrency/main_thread.h"
#include "core/concurrency/observable_assign.h"

namespace bv {

namespace {

constexpr const char* kSetupGuidePrefix = "BvMacSetupGuide.v1.";

// For a workspace page ("/w/…") of the origin: its slug, the third path
// component when there is one. None for every other page.
std::optional<std::optional<std::string>> workspacePageSlug(std::string_view url, const NavigationPolicy& policy) {
  if (!policy.isSameOrigin(url)) return std::nullopt;
  const auto address = readWebAddress(url);
  if (!address->path.starts_with("/w/")) return std::nullopt;
  if (address->pathComponents.size() > 2) return std::optional<std::string>(address->pathComponents[2]);
  return std::optional<std::string>();
}

}  // namespace

std::optional<std::string> AppModel::currentWorkspaceSlug() const {
  assertOnMainThread();
  if (auto view = webView()) {
    if (auto url = view->url()) {
      if (auto slug = workspacePageSlug(*url, policy_)) return *slug;
    }
  }
  return workspaceSlug.get();
}

void AppModel::enterMacWorkspace() {
  const auto slug = workspaceSlug.get();
  if (!slug) return;
  // A locked keyring may hold this computer's pairing: neither the guide nor
  // a new pairing until it is known (once unlocked, this runs again).
  if (keyring.get() != KeyringState::available) {
    assign(showMacSetup, false);
    return;
  }
  const bool paired = runner_->isPaired();
  const bool guideDone = setupDefaults_.boolean(setupKey(kSetupGuidePrefix, *slug)).value_or(false);
  assign(showMacSetup, !paired && !guideDone);
  if (paired) {
    if (pairedWorkspaceSlugProvider && pairedWorkspaceSlugProvider() == slug) {
      setupDefaults_.setBool(setupKey(kPairingPromptPrefix, *slug), true);
    }
    return;
  }
  if (!setupDefaults_.boolean(setupKey(kPairingPromptPrefix, *slug)).value_or(false)) startPairing(*slug);
}

void AppModel::didChangeLocation(std::string_view url) {
  assertOnMainThread();
  handoff_.update(url, policy_);
  const auto slug = workspacePageSlug(url, policy_);
  if (!slug) return;
  if (*slug != workspaceSlug.get()) {
    workspaceSlug.set(*slug);
    if (phase.get().kind == Phase::Kind::signedIn) enterMacWorkspace();
  }
  rememberWorkspaceURL(url);
}

void AppModel::openMacSetup() {
  assertOnMainThread();
  if (phase.get().kind != Phase::Kind::signedIn) return;
  const auto slug = currentWorkspaceSlug();
  if (!slug) return;
  assign(workspaceSlug, slug);
  assign(showMacSetup, true);
  showMainWindow();
}

void AppModel::completeMacSetup() {
  assertOnMainThread();
  if (const auto slug = workspaceSlug.get()) {
    setupDefaults_.setBool(setupKey(kSetupGuidePrefix, *slug), true);
    setupDefaults_.setBool(setupKey(kPairingPromptPrefix, *slug), true);
  }
  assign(showMacSetup, false);
}

void AppModel::followRunnerStatus(Observable<RunnerStatus>& status) {
  assertOnMainThread();
  runnerStatus_ = status.subscribe([weak = weak_from_this()](RunnerStatus current) {
    auto self = weak.lock();
    if (!self) return;
    assign(self->runnerPaused, current == RunnerStatus::paused);
    assign(self->sessionEnded, current == RunnerStatus::notPaired);
  });
}

void AppModel::followRunnerSession(Observable<bool>& restored) {
  assertOnMainThread();
  runnerSessionRestored_ = restored.get();
  // Reading the session may already show the keyring's unlock prompt.
  assign(awaitingKeyring, !runnerSessionRestored_ || pageAwaitingSession_.has_value());
  runnerSession_ = restored.subscribe([weak = weak_from_this()](bool now) {
    auto self = weak.lock();
    if (!self || !now || self->runnerSessionRestored_) return;
    self->runnerSessionRestored_ = true;
    assign(self->awaitingKeyring, self->pageAwaitingSession_.has_value());
    // Unless another page has begun to answer since.
    const auto page = self->pageAwaitingSession_;
    self->setPageAwaitingSession(std::nullopt);
    const auto& response = self->lastMainFrameResponse_;
    if (page && response && response->url == withoutFragment(*page)) self->didFinishMainFrame(*page);
  });
}

void AppModel::setPageAwaitingSession(std::optional<std::string> page) {
  assign(awaitingKeyring, page.has_value() || !runnerSessionRestored_);
  pageAwaitingSession_ = std::move(page);
}

void AppModel::followKeyring(Observable<KeyringState>& state) {
  assertOnMainThread();
  assign(keyring, state.get());
  keyringFollowed_ = state.subscribe([weak = weak_from_this()](KeyringState now) {
    auto self = weak.lock();
    if (!self || self->keyring.get() == now) return;
    const bool opened = now == KeyringState::available;
    assign(self->keyring, now);
    // What the workspace offers was held back while the keyring was locked.
    if (opened && self->phase.get().kind == Phase::Kind::signedIn) self->enterMacWorkspace();
  });
}

void AppModel::followPaired(Observable<bool>& state) {
  assertOnMainThread();
  assign(paired, state.get());
  pairedFollowed_ = state.subscribe([weak = weak_from_this()](bool now) {
    if (auto self = weak.lock()) assign(self->paired, now);
  });
  // In the same turn as the runner's, before any view reads either: the
  // runner is paired only by a completed exchange, so a pairing that waits
  // for its exchange's answer is done.
  exchangeFollowed_ = state.listen([weak = weak_from_this()](bool now) {
    auto self = weak.lock();
    if (!self) return;
    assertOnMainThread();
    assign(self->paired, now);
    if (now && self->pairingPhase.get().kind == PairingPhase::Kind::exchanging) {
      self->pairingPhase.set(PairingPhase::paired());
    }
  });
}

void AppModel::followDeviceStillListed(Observable<std::optional<ListedDevice>>& device,
                                       std::function<void(const std::string& slot)> dismiss) {
  assertOnMainThread();
  dismissStillListed_ = std::move(dismiss);
  assign(deviceStillListed, device.get());
  stillListedFollowed_ = device.subscribe([weak = weak_from_this()](const std::optional<ListedDevice>& now) {
    if (auto self = weak.lock()) assign(self->deviceStillListed, now);
  });
}

std::optional<std::string> AppModel::devicesPageURL() const {
  const auto& device = deviceStillListed.get();
  // A slug that is not one safe segment would name another page.
  if (!device || !isSafePathSegment(device->workspaceSlug)) return std::nullopt;
  // Another server's device is listed on that server's page.
  if (device->origin != config_.serverOrigin) {
    const auto server = splitURL(device->origin);
    if (!server || (server->scheme != "https" && server->scheme != "http")) return std::nullopt;
    return device->origin + encodePath("/w/" + device->workspaceSlug + std::string(kDevicesPagePath));
  }
  return workspacePage(device->workspaceSlug, kDevicesPagePath);
}

void AppModel::dismissStillListed() {
  assertOnMainThread();
  const auto& device = deviceStillListed.get();
  if (device && dismissStillListed_) dismissStillListed_(device->slot);
}

void AppModel::unlockKeyring() {
  assertOnMainThread();
  if (keyring.get() == KeyringState::locked) runner_->unlockKeyring();
}

bool AppModel::signOutPending() const { return setupDefaults_.boolean(kSignOutPendingKey).value_or(false); }

std::optional<std::string> AppModel::pauseUnavailableReason() const {
  // The app's own request counts before the runner has taken it up.
  if (signOutState.get().waits() || signOutPending()) return std::string(kPauseWaitsForSignOut);
  return std::nullopt;
}

void AppModel::followSignOut(Observable<SignOutState>& state) {
  assertOnMainThread();
  assign(signOutState, state.get());
  signOutFollowed_ = state.subscribe([weak = weak_from_this()](const SignOutState& now) {
    if (auto self = weak.lock()) self->signOutStateChanged(now);
  });
  // Asked for before a restart, and not yet taken up by the runner.
  if (signOutPending() && state.get().kind == SignOutState::Kind::none) runner_->signOut();
}

void AppModel::signOutStateChanged(const SignOutState& now) {
  if (signOutState.get() == now) return;
  assign(signOutState, now);
  if (now.kind == SignOutState::Kind::signedOut && signOutPending()) finishSignOut();
}

void AppModel::signOut() {
  assertOnMainThread();
  if (pairingPhase.get().kind == PairingPhase::Kind::exchanging) {
    // Signing out now would leave the session the exchange is about to
    // store; it follows once the exchange has ended.
    signOutAfterExchange_ = true;
    return;
  }
  // A device key still being prepared belongs to the session that ends here.
  ++pairingAttempt_;
  assign(pairingPhase, PairingPhase::idle());
  assign(showMacSetup, false);
  assign(awaitingBrowser, false);
  if (authSession_) {
    authSession_->cancel();
    authSession_.reset();
  }
  clearFlow();
  // Pages of this session's pairings are nobody's any more.
  validator_.superseded.clear();
  if (!signOutFollowed_.active()) {
    runner_->signOut();
    finishSignOut();
    return;
  }
  // The app stays signed in until the runner has deleted the secrets.
  setupDefaults_.setBool(kSignOutPendingKey, true);
  runner_->signOut();
}

void AppModel::retrySignOut() {
  assertOnMainThread();
  if (!signOutState.get().blocked()) return;
  if (signOutPending()) {
    signOut();
  } else {
    runner_->signOut();
  }
}

void AppModel::finishSignOut() {
  // The web session's cookies and all page storage go with it, remembered
  // before the sign-out's own mark goes; the theme the user chose stays, as
  // it does when quitting.
  removeAllWebsiteData();
  setupDefaults_.remove(kSignOutPendingKey);
  forgetSessionPages();
  handoff_.invalidate();
  assign(workspaceSlug, std::nullopt);
  // What the settings show of the workspace goes with it, and the names of
  // the workspaces this computer was paired with.
  captureInbox_->forgetTargets();
  WorkspaceNames::forgetAll(setupDefaults_);
  // A device the server could not be told of is said by the notice that
  // stays until it is revoked, not here.
  assign(phase, Phase::welcome());
  pageLostAppearance_ = themeStore_.hasAppearance();
}

void AppModel::forgetSessionPages() {
  // The next sign-in, perhaps someone else's, starts from the app page.
  setupDefaults_.remove(kLastWorkspaceKey);
  restoringWorkspace_ = false;
  lastMainFrameResponse_.reset();
  setPageAwaitingSession(std::nullopt);
  pendingDeepLink_.reset();
  // Pages asked for before the view existed were this session's.
  std::erase_if(pendingWebViewWork_, [](const auto& work) { return std::holds_alternative<WebRequest>(work); });
}

void AppModel::pageSignedOut() {
  assertOnMainThread();
  if (signOutPending() || signOutState.get().waits()) return;
  const bool signedOut =
      phase.get().kind == Phase::Kind::welcome && keyring.get() == KeyringState::available && !runner_->isPaired();
  if (signedOut) return;
  signOut();
}

}  // namespace bv
