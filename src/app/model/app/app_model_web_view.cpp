/*
 * Drives the workspace web view and moves the app phase according to what it reports. The first
 * page is the last remembered workspace when it is still restorable, and `restoringWorkspace_`
 * marks that choice so a failure falls back to the app page. Loads and website-data removals asked
 * for before a view exists are queued and run by `setWebView`. A main-frame response is recorded,
 * then matched by URL in `didFinishMainFrame` to decide between signed-in, welcome and failed. A
 * navigation failure starts a server probe with doubling waits, and repeated content-process
 * crashes end in a failed phase.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>
#include <variant>

#include "api/client/transport_error.h"
#include "app/model/app/app_model.h"
#include "app/model/web/web_address.h"
#include "core/concurrency/main_thread.h"
#include "core/concurrency/observable_assign.h"
#include "core/concurrency/run_then_deliver.h"
#include "core/log/log.h"

namespace bv {

namespace {

constexpr const char* kSessionExpired = "Your session expired. Sign in again.";
constexpr const char* kWebViewCrashed = "Brivanta’s web view restarted unexpectedly. Click Retry to reload.";
// Three content-process terminations within 15 seconds stop the automatic reloads.
constexpr auto kCrashWindow = std::chrono::seconds(15);
constexpr std::size_t kCrashesBeforeFailure = 3;

// "/setup" and "/setup/x" match; "/setupx" does not.
bool isSetupPath(std::string_view path) { return path == "/setup" || path.starts_with("/setup/"); }

// The workspace slug of a page path: the third component, when there is one.
std::optional<std::string> slugOf(const WebAddress& address) {
  if (address.pathComponents.size() > 2) return address.pathComponents[2];
  return std::nullopt;
}

}  // namespace

std::string AppModel::initialWebURL() {
  assertOnMainThread();
  // Marks the load as a restore, so a failure or an expired session can fall back to the app page.
  if (auto saved = setupDefaults_.string(kLastWorkspaceKey); saved && isRestorableWorkspaceURL(*saved)) {
    restoringWorkspace_ = true;
    return *saved;
  }
  // A saved value that is no longer restorable is removed, so it is not tried again.
  setupDefaults_.remove(kLastWorkspaceKey);
  restoringWorkspace_ = false;
  return appPage();
}

bool AppModel::isRestorableWorkspaceURL(std::string_view url) const {
  // Checked first, because the address read below is dereferenced without a check.
  if (!policy_.isSameOrigin(url)) return false;
  const auto address = readWebAddress(url);
  // URLs carrying a user or password are refused, and so is "/w/" without a slug component.
  return !address->parts.user && !address->parts.password && address->path.starts_with("/w/") &&
         address->pathComponents.size() > 2;
}

void AppModel::rememberWorkspaceURL(std::string_view url) {
  if (!isRestorableWorkspaceURL(url)) return;
  // Kept without query and fragment: what the user typed into a page (a
  // search, a quick-capture text) does not belong in the settings file.
  const std::string page = withoutQueryAndFragment(url);
  // Writes only when the stored page differs.
  if (setupDefaults_.string(kLastWorkspaceKey) != page) setupDefaults_.setString(kLastWorkspaceKey, page);
}

bool AppModel::fallBackFromSavedWorkspace() {
  // The key is removed whether or not a restore is running.
  setupDefaults_.remove(kLastWorkspaceKey);
  if (!restoringWorkspace_) return false;
  log::info(log::domain::app, "the last workspace could not be opened again; opening the start page instead");
  restoringWorkspace_ = false;
  // Cleared so that the old response cannot be taken for the app page loaded next.
  lastMainFrameResponse_.reset();
  loadInWebView(WebRequest::page(appPage()));
  return true;
}

void AppModel::setWebView(std::weak_ptr<WorkspaceWebView> webView) {
  assertOnMainThread();
  webView_ = std::move(webView);
  auto view = webView_.lock();
  if (!view || pendingWebViewWork_.empty()) return;
  // Runs queued work in order: each `WebRequest` is loaded, and each `std::monostate` entry starts
  // a website-data removal.
  for (const auto& work : std::exchange(pendingWebViewWork_, {})) {
    if (const auto* request = std::get_if<WebRequest>(&work)) {
      view->load(*request);
      // Tells `loadInitialWebPageIfNeeded` that a newer page is already loading.
      firstPageReplaced_ = true;
    } else {
      startWebsiteDataRemoval(*view);
    }
  }
}

void AppModel::removeAllWebsiteData() {
  // Set before starting, and cleared only when a removal succeeds, so a failed or unfinished
  // removal leaves the mark in place.
  setupDefaults_.setBool(kWebsiteDataRemovalKey, true);
  if (auto view = webView()) {
    startWebsiteDataRemoval(*view);
  } else {
    pendingWebViewWork_.emplace_back(std::monostate{});
  }
}

void AppModel::startWebsiteDataRemoval(WorkspaceWebView& view) {
  // Each removal gets a number; only the latest one clears the mark, so an older one finishing
  // late cannot clear it while a newer one is still running.
  const std::uint64_t removal = ++websiteDataRemovals_;
  view.removeAllWebsiteData([weak = weak_from_this(), removal](std::optional<std::string> failure) {
    auto self = weak.lock();
    if (failure) {
      log::warning(log::domain::app,
                   "cannot remove the web view's website data: " + *failure + "; it is tried again at the next start");
      return;
    }
    if (self && removal == self->websiteDataRemovals_) self->setupDefaults_.remove(kWebsiteDataRemovalKey);
  });
}

void AppModel::loadInitialWebPageIfNeeded(const std::shared_ptr<WorkspaceWebView>& webView, const std::string& url) {
  assertOnMainThread();
  if (!webView) return;
  // Owner-based comparison means the same view, not just the same address; an expired pointer
  // never counts as the same view.
  const bool sameView = !initialLoadWebView_.owner_before(webView) && !webView.owner_before(initialLoadWebView_) &&
                        !initialLoadWebView_.expired();
  if (sameView) return;
  initialLoadWebView_ = webView;
  applyPersistedShellAppearance(webView->window());
  // A page asked for before the view existed (a sign-in, a link) is newer
  // than the first page, and is loading already.
  if (std::exchange(firstPageReplaced_, false)) {
    restoringWorkspace_ = false;
    return;
  }
  webView->load(WebRequest::page(url));
}

void AppModel::mainFrameResponse(std::string_view url, std::int64_t status) {
  assertOnMainThread();
  // Stored without the fragment so that `didFinishMainFrame` can compare it with the finished URL.
  lastMainFrameResponse_ = MainFrameResponse{withoutFragment(url), status};
  // A gateway's page says the server behind it is away: neither back nor unreached.
  if (status > 0 && policy_.isSameOrigin(url) && !isGatewayUnreached(static_cast<int>(status))) {
    pageProbeWait_ = kFirstPageProbeSeconds;
    if (serverAnswers_) serverAnswers_->noteAnswered();
  }
  if (phase.get().kind != Phase::Kind::finishingSignIn || !policy_.isSameOrigin(url)) return;
  const std::string path = readWebAddress(url)->path;
  if (path.starts_with("/w/") || isSetupPath(path)) {
    assign(signInStep, 2);
  } else if (path.starts_with("/desktop/sign-in/ready") && signInStep.get() < 2) {
    assign(signInStep, 1);
  }
}

void AppModel::didFinishMainFrame(std::string_view url) {
  assertOnMainThread();
  handoff_.update(url, policy_);
  if (!policy_.isSameOrigin(url)) return;
  const auto address = readWebAddress(url);
  // Succeeds only when the last response belongs to this very address and had status 200.
  const bool successful = lastMainFrameResponse_ && lastMainFrameResponse_->url == withoutFragment(url) &&
                          lastMainFrameResponse_->status == 200;
  // A later page replaces one that waits for the session.
  if (successful && !runnerSessionRestored_ && (address->path.starts_with("/w/") || isSetupPath(address->path))) {
    setPageAwaitingSession(std::string(url));
    return;
  }
  setPageAwaitingSession(std::nullopt);

  if (successful && address->path.starts_with("/w/")) {
    restoringWorkspace_ = false;
    rememberWorkspaceURL(url);
    const auto slug = slugOf(*address);
    // A workspace is entered again only when the phase becomes signed-in or the slug changes.
    const bool changed = phase.get().kind != Phase::Kind::signedIn || slug != workspaceSlug.get();
    assign(workspaceSlug, slug);
    assign(phase, Phase::signedIn());
    if (changed) enterMacWorkspace();
    followPendingDeepLink();
    return;
  }
  if (successful && isSetupPath(address->path)) {
    restoringWorkspace_ = false;
    assign(workspaceSlug, std::nullopt);
    assign(phase, Phase::signedIn());
    followPendingDeepLink();
    return;
  }
  // Anything else of the origin: a page that is no workspace, an error
  // status, or an answer that belonged to another address.
  if (restoringWorkspace_ && fallBackFromSavedWorkspace()) return;
  if (address->path == "/desktop/sign-in/failed") {
    authFailed(kSignInIncomplete);
    return;
  }
  const auto kind = phase.get().kind;
  // Signed-in, welcome and failed phases are not changed by such a page.
  if (kind == Phase::Kind::starting) {
    assign(phase, Phase::welcome());
  } else if (kind == Phase::Kind::finishingSignIn) {
    authFailed(kSignInIncomplete);
  }
}

void AppModel::webViewProgressChanged(double progress) {
  assertOnMainThread();
  const auto kind = phase.get().kind;
  if (kind != Phase::Kind::starting && kind != Phase::Kind::finishingSignIn) return;
  // Changes below 0.01 are skipped, but 0 and anything from 1 up always go through: 0.503 to 0.507
  // is dropped, while 0.99 to 1.0 is assigned.
  if (std::abs(progress - loadProgress.get()) >= 0.01 || progress == 0 || progress >= 1) {
    assign(loadProgress, progress);
  }
}

void AppModel::sessionDidExpire() {
  assertOnMainThread();
  handoff_.invalidate();
  // During a restore, the expired session only sends the view to the app page.
  if (fallBackFromSavedWorkspace()) return;
  switch (phase.get().kind) {
    case Phase::Kind::signedIn: assign(phase, Phase::welcome(kSessionExpired)); break;
    case Phase::Kind::finishingSignIn: assign(phase, Phase::welcome(kSignInIncomplete)); break;
    case Phase::Kind::starting: assign(phase, Phase::welcome()); break;
    case Phase::Kind::welcome:
    case Phase::Kind::failed: break;
  }
}

void AppModel::navigationFailed(NavigationErrorKind error) {
  assertOnMainThread();
  // Cancelled and interrupted loads are not failures of the server.
  if (error == NavigationErrorKind::cancelled || error == NavigationErrorKind::frameLoadInterrupted) return;
  if (restoringWorkspace_ && fallBackFromSavedWorkspace()) return;
  const auto origin = readWebAddress(config_.serverOrigin);
  // Falls back to a generic name when the configured origin has no host.
  const std::string host = origin && origin->host ? *origin->host : "the server";
  assign(phase, Phase::failed("Couldn't reach " + host + ". Check that it's running, then try again."));
  pageUnreached_ = true;
  if (serverAnswers_) serverAnswers_->noteUnreached();
  // Once the server answers again, `probePage` calls `retry`, which settles `pageWait_`.
  if (pageWait_) pageWait_->failed(FailedBy::unreached, kFirstPageProbeSeconds);
  schedulePageProbe();
}

void AppModel::serverIsBack() {
  // Retries only when the failure came from an unreached page, not from another kind of failure.
  if (pageUnreached_ && phase.get().kind == Phase::Kind::failed) retry();
}

void AppModel::schedulePageProbe() {
  // Without a transport no probe runs, and only a manual retry recovers.
  if (!transport_) return;
  if (pageProbe_) pageProbe_->cancel();
  // Replaces any probe that is still scheduled, so only one is ever pending.
  pageProbe_ = queue_.postAfter(pageProbeWait_, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->probePage();
  });
  // The next wait doubles and is capped: waits of w, 2w, 4w and so on, up to
  // `kLastPageProbeSeconds`.
  pageProbeWait_ = std::min(pageProbeWait_ * 2, kLastPageProbeSeconds);
}

void AppModel::probePage() {
  pageProbe_.reset();
  // A retry that happened in the meantime makes the probe unnecessary.
  if (!pageUnreached_) return;
  // Any answer of the server but a gateway's says it is back; the page
  // itself is then loaded by the web view. None: it answered.
  runThenDeliver(
      OffMainThread{background_, queue_, log::domain::app}, weak_from_this(), "asking whether the server answers",
      [transport = transport_, url = appPage()](std::stop_token stop) -> std::optional<FailedBy> {
        try {
          const auto status = transport->send(HTTPRequest{"GET", url, {{"Accept", "text/html"}}, {}}, stop).status;
          // A gateway answered for the page: it keeps its own backoff.
          if (isGatewayUnreached(status)) return FailedBy::other;
          return std::nullopt;
        } catch (const TransportError&) {
          return FailedBy::unreached;
        }
      },
      [](AppModel& self, Outcome<std::optional<FailedBy>> failed) {
        // The answer is dropped if a retry or another phase came first.
        if (!self.pageUnreached_ || self.phase.get().kind != Phase::Kind::failed) return;
        // A thrown failure and a returned `FailedBy` both count as no answer and schedule the next
        // probe.
        if (!failed.ok() || failed.value()) {
          if (self.pageWait_) {
            self.pageWait_->failed(failed.ok() ? *failed.value() : failedBy(failed.failure()), kFirstPageProbeSeconds);
          }
          self.schedulePageProbe();
          return;
        }
        if (self.serverAnswers_) self.serverAnswers_->noteAnswered();
        self.retry();
      });
}

void AppModel::retry() {
  assertOnMainThread();
  // Cleared first, so a probe that is already running delivers into a state it ignores.
  pageUnreached_ = false;
  if (pageWait_) pageWait_->settled();
  if (pageProbe_) pageProbe_->cancel();
  pageProbe_.reset();
  restoringWorkspace_ = false;
  assign(phase, Phase::starting());
  loadInWebView(WebRequest::page(appPage()));
}

void AppModel::webContentProcessDidTerminate(WorkspaceWebView& webView) {
  assertOnMainThread();
  const Date now = clock_.now();
  // Crash times older than the window are dropped: crashes at 0, 10 and 20 s leave two entries and
  // a reload, while crashes at 0, 5 and 10 s reach three and fail.
  std::erase_if(webContentCrashDates_, [&](Date date) { return now - date >= kCrashWindow; });
  webContentCrashDates_.push_back(now);
  if (webContentCrashDates_.size() >= kCrashesBeforeFailure) {
    assign(phase, Phase::failed(kWebViewCrashed));
    return;
  }
  log::warning(log::domain::app, "the web content process ended; loading the page again");
  const auto current = webView.url();
  // Reloads the page that crashed when it belongs to the origin, and the app page otherwise.
  webView.load(WebRequest::page(current && policy_.isSameOrigin(*current) ? *current : appPage()));
}

}  // namespace bv
