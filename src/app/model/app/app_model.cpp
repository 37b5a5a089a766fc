/*
 * Builds and drives the shell's app model. create turns the server origin into a navigation
 * policy, constructs the model and then wires callbacks that need a weak pointer to it, so the
 * model is always made through create. The constructor seeds every observable on the environment's
 * queue and fills an absent runner or capture inbox with NullRunner or NullCaptureInbox. The
 * remaining methods show the main window, build addresses under the server origin and send loads
 * to the web view, queuing them until a view exists.
 */
#include "app/model/app/app_model.h"

#include <stdexcept>

#include "app/model/app/path_segment.h"
#include "app/model/app/url_encoding.h"
#include "app/model/web/web_address.h"
#include "core/concurrency/main_thread.h"
#include "core/concurrency/observable_operators.h"

namespace bv {

std::shared_ptr<AppModel> AppModel::create(ShellConfig config, Defaults& setupDefaults,
                                           std::shared_ptr<RunnerControlling> runner,
                                           std::shared_ptr<CaptureInbox> captureInbox,
                                           std::shared_ptr<PairingStarter> pairingStarter, Environment environment) {
  // The configuration only yields origins that make a policy.
  auto policy = NavigationPolicy::fromOrigin(config.serverOrigin);
  // An origin that yields no policy stops creation before any model exists.
  if (!policy) throw std::invalid_argument("the server origin \"" + config.serverOrigin + "\" is not an origin");
  std::shared_ptr<AppModel> model(new AppModel(std::move(config), std::move(*policy), setupDefaults, std::move(runner),
                                               std::move(captureInbox), std::move(pairingStarter),
                                               std::move(environment)));
  // Closing the main window hides it; the app lives on in its tray item.
  model->windowDelegate_.onClose = [weak = std::weak_ptr(model)] {
    auto self = weak.lock();
    if (!self) return;
    if (auto window = self->mainWindow()) window->hide();
    // The accessory policy pairs with showMainWindow, which sets the policy back to regular.
    self->application_.setActivationPolicy(ApplicationShell::ActivationPolicy::accessory);
  };
  // Read once every member is made. The row lives no longer than the model,
  // which owns every source it follows.
  model->pairingRow = readOnChange<PairingRow>([raw = model.get()] { return pairingRowFor(*raw, raw->paired.get()); },
                                               model->phase, model->pairingPhase, model->workspaceSlug, model->keyring,
                                               model->signOutState, model->paired, model->sessionEnded);
  // serverAnswers_ may be absent from the environment; without it no ServerReturnWait is made and
  // serverIsBack is never called from here.
  if (model->serverAnswers_) {
    model->pageWait_ =
        std::make_unique<ServerReturnWait>(*model->serverAnswers_, model->queue_, [weak = std::weak_ptr(model)] {
          if (auto self = weak.lock()) self->serverIsBack();
        });
  }
  return model;
}

// An absent pairingErrorText becomes defaultPairingErrorText, while transport and serverAnswers
// are moved in as given.
AppModel::AppModel(ShellConfig config, NavigationPolicy policy, Defaults& setupDefaults,
                   std::shared_ptr<RunnerControlling> runner, std::shared_ptr<CaptureInbox> captureInbox,
                   std::shared_ptr<PairingStarter> pairingStarter, Environment environment)
    : phase(environment.queue, Phase::starting()),
      pairingPhase(environment.queue, PairingPhase::idle()),
      workspaceSlug(environment.queue, std::nullopt),
      showMacSetup(environment.queue, false),
      runnerPaused(environment.queue, false),
      awaitingBrowser(environment.queue, false),
      loadProgress(environment.queue, 0.0),
      signInStep(environment.queue, 0),
      keyring(environment.queue, KeyringState::available),
      awaitingKeyring(environment.queue, false),
      signOutState(environment.queue, SignOutState{}),
      paired(environment.queue, false),
      deviceStillListed(environment.queue, std::nullopt),
      sessionEnded(environment.queue, false),
      pairingRow(environment.queue, PairingRow{}),
      config_(std::move(config)),
      setupDefaults_(setupDefaults),
      policy_(std::move(policy)),
      runner_(runner ? std::move(runner) : std::make_shared<NullRunner>()),
      captureInbox_(captureInbox ? std::move(captureInbox) : std::make_shared<NullCaptureInbox>(environment.queue)),
      pairingStarter_(std::move(pairingStarter)),
      queue_(environment.queue),
      application_(environment.application),
      themeStore_(environment.themeStore),
      browser_(environment.browser),
      background_(environment.background),
      clock_(environment.clock),
      pairingErrorText_(environment.pairingErrorText ? std::move(environment.pairingErrorText)
                                                     : PairingErrorText(defaultPairingErrorText)),
      transport_(std::move(environment.transport)),
      serverAnswers_(std::move(environment.serverAnswers)) {
  // The pairing starter has no default, so a null one is refused after the other members are
  // built.
  if (!pairingStarter_) throw std::invalid_argument("the app model needs a pairing starter");
  // An earlier launch signed out and quit before its web view had emptied
  // the store: the first thing the view does is finish that.
  if (setupDefaults_.boolean(kWebsiteDataRemovalKey).value_or(false))
    pendingWebViewWork_.emplace_back(std::monostate{});
}

void AppModel::showMainWindow() {
  assertOnMainThread();
  application_.setActivationPolicy(ApplicationShell::ActivationPolicy::regular);
  auto window = mainWindow();
  // The window with identifier "main" is the fallback when mainWindow gives none; with neither,
  // the app is still activated.
  if (!window) window = application_.windowWithIdentifier("main");
  if (window) window->present();
  application_.activate();
  // Once more on the next turn: a window shown from the tray may otherwise
  // stay behind the app that had the focus.
  queue_.post([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->application_.activate();
  });
}

std::string AppModel::browserURL() const {
  assertOnMainThread();
  if (auto view = webView()) {
    // A URL of another origin falls back to appPage, so only pages of the server origin are handed
    // out.
    if (auto url = view->url(); url && policy_.isSameOrigin(*url)) return *url;
  }
  return appPage();
}

void AppModel::applyPersistedShellAppearance(const std::shared_ptr<ShellWindow>& window) {
  assertOnMainThread();
  // Nothing is applied without a stored appearance; the target is the given window, else the main
  // window, else the web view's window.
  if (!themeStore_.hasAppearance()) return;
  auto target = window ? window : mainWindow();
  if (!target) {
    if (auto view = webView()) target = view->window();
  }
  if (target) themeStore_.applyAppearance(*target);
}

std::string AppModel::appPage() const { return config_.serverOrigin + "/app"; }

std::optional<std::string> AppModel::serverURL(std::string_view path) const {
  // An origin with an authority cannot take a path that does not begin with "/".
  if (!path.empty() && !path.starts_with('/')) return std::nullopt;
  // Any accepted path goes through encodePath before it is joined to the origin.
  return config_.serverOrigin + encodePath(path);
}

std::optional<std::string> AppModel::workspacePage(const std::string& slug, std::string_view rest) const {
  // A slug that is not one safe segment would name another page.
  if (!isSafePathSegment(slug)) return std::nullopt;
  // For example, slug "team" and rest "/runs" give serverURL("/w/team/runs"); rest is not checked
  // as a segment here.
  return serverURL("/w/" + slug + std::string(rest));
}

std::string AppModel::setupKey(std::string_view prefix, std::string_view slug) const {
  return std::string(prefix) + config_.serverOrigin + "/" + std::string(slug);
}

std::optional<std::string> AppModel::pairedOrCurrentWorkspaceSlug() const {
  // A provider that is unset or returns nothing falls through to currentWorkspaceSlug.
  if (pairedWorkspaceSlugProvider) {
    if (auto slug = pairedWorkspaceSlugProvider()) return slug;
  }
  return currentWorkspaceSlug();
}

void AppModel::loadInWebView(const WebRequest& request) {
  assertOnMainThread();
  if (auto view = webView()) {
    view->load(request);
  } else {
    // Without a view the request waits in pendingWebViewWork_, behind any earlier entries such as
    // the website-data removal queued at construction.
    pendingWebViewWork_.emplace_back(request);
  }
}

}  // namespace bv
