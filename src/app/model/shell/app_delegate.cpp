/*
 * Routes the system's requests to the app model and the platform services. Launch and reopen post
 * showMainWindow onto the main queue. Opened addresses try deep links first, then waiting browser
 * sessions, then the model. Quitting pauses the runner, stops keep-awake and waits for the outbox
 * before the main loop ends. The dock menu is rebuilt on each call from the model's current
 * values; its actions capture this, so the delegate must outlive any menu it returned.
 */
#include "app/model/shell/app_delegate.h"

#include "app/model/app/pairing_row.h"
#include "app/model/app/still_listed_notice.h"

namespace bv {

bool isFileURL(std::string_view url) {
  constexpr std::string_view kFile = "file:";
  if (url.size() < kFile.size()) return false;
  for (std::size_t i = 0; i < kFile.size(); ++i) {
    const char c = url[i];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != kFile[i]) return false;
  }
  return true;
}

void AppDelegate::applicationDidFinishLaunching(MainQueue& queue) {
  if (onLaunch) onLaunch();
  // The dock is attached only when captures, attention and dock are all set; review may still be
  // empty.
  if (captures && attention && dock) dock->attach(captures, attention, review);
  // Posted rather than called, so the window is shown on a later turn of the queue; the weak
  // pointer skips it if the model is gone by then.
  queue.post([weak = std::weak_ptr(model)] {
    if (auto model = weak.lock()) model->showMainWindow();
  });
}

void AppDelegate::applicationShouldHandleReopen(MainQueue& queue) {
  queue.post([weak = std::weak_ptr(model)] {
    if (auto model = weak.lock()) model->showMainWindow();
  });
}

void AppDelegate::openURLs(const std::vector<std::string>& urls) {
  for (const auto& url : urls) {
    // File addresses are skipped here because they reach the app through openFiles.
    if (isFileURL(url)) continue;
    if (!model) continue;
    if (model->openDeepLink(url)) continue;
    // A waiting browser session is tried only when no deep link matched; the model gets whatever
    // neither took.
    if (platform_.callbacks.deliverCallback(url)) continue;
    model->handleCallbackURL(url);
  }
}

void AppDelegate::openFiles(const std::vector<std::filesystem::path>& files) {
  if (!files.empty()) platform_.files.enqueue(files);
}

void AppDelegate::applicationShouldTerminate() {
  if (model) model->runner().pause();
  if (keepAwake) keepAwake->stop();
  if (platform_.waitForOutbox) platform_.waitForOutbox();
}

void AppDelegate::terminate() {
  // A second request (a signal during the first) only ends the loop.
  if (!terminating_) {
    terminating_ = true;
    applicationShouldTerminate();
  }
  if (platform_.endMainLoop) platform_.endMainLoop();
}

std::optional<std::vector<DockMenuItem>> AppDelegate::dockMenu() {
  if (!model || !runner) return std::nullopt;
  using Kind = DockMenuItem::Kind;
  std::vector<DockMenuItem> items;
  items.push_back({Kind::status, statusTextFor(*model, runner->isPaired(), runner->statusText()), false, {}});
  // The way out of a locked keyring, where "Keyring locked" is read.
  if (const KeyringState keyring = model->keyring.get(); keyring != KeyringState::available) {
    // The item is shown for any keyring state other than available, but it is enabled only when
    // the keyring is locked.
    items.push_back({Kind::action, "Unlock…", keyring == KeyringState::locked, [this] { model->unlockKeyring(); }});
  }
  if (const SignOutState signOut = model->signOutState.get(); signOut.blocked()) {
    // The title says whether a sign-out or an unpair is the blocked step; either way the action
    // retries it.
    items.push_back(
        {Kind::action, model->signOutPending() ? "Sign out" : "Unpair", true, [this] { model->retrySignOut(); }});
  }
  // As the tray panel offers it, so that a tray showing only this menu pairs too.
  if (const PairingRow pairing = model->pairingRow.get().offered();
      pairing.visible && pairing.offer == PairingRow::Offer::pair) {
    items.push_back({Kind::action, pairing.title, pairing.enabled, [this] { model->pairCurrentWorkspace(); }});
  }
  // Where a device this computer left listed is removed by hand, under the
  // sentence that says why.
  if (auto notice = stillListedNotice(*model)) {
    for (auto& line : dockMenuSentence(notice->line)) items.push_back(std::move(line));
    items.push_back({Kind::action, std::move(notice->buttonTitle), true,
                     [this, page = std::move(notice->devicesPage)] { platform_.urls.open(page); }});
  }
  items.push_back(DockMenuItem::separator());
  // A reason that pausing is unavailable disables the toggle and becomes the item's last field;
  // when there is none, that field is an empty string.
  const auto pauseUnavailable = model->pauseUnavailableReason();
  items.push_back({Kind::action, model->runnerPaused.get() ? "Resume this computer" : "Pause this computer",
                   runner->isPaired() && !pauseUnavailable, [this] { dockToggleRunner(); },
                   pauseUnavailable.value_or("")});
  items.push_back(DockMenuItem::separator());
  items.push_back({Kind::action, "Open Brivanta", true, [this] { dockOpenBrivanta(); }});
  items.push_back({Kind::action, "Settings…", true, [this] { dockOpenSettings(); }});
  items.push_back({Kind::action, "Open in Browser", true, [this] { dockOpenInBrowser(); }});
  items.push_back({Kind::action, "Quit Brivanta", true, [this] { dockQuit(); }});
  return items;
}

void AppDelegate::dockToggleRunner() {
  // Refuses while a pause-unavailable reason exists, which matches the disabled menu item.
  if (!model || model->pauseUnavailableReason()) return;
  const bool paused = model->runnerPaused.get();
  if (paused) {
    model->runner().resume();
  } else {
    model->runner().pause();
  }
  // The observable is flipped from the value read before the runner call.
  model->runnerPaused.set(!paused);
}

void AppDelegate::dockOpenBrivanta() {
  if (model) model->showMainWindow();
}

void AppDelegate::dockOpenSettings() {
  if (!model) return;
  platform_.application.activate();
  platform_.application.showSettingsWindow();
}

void AppDelegate::dockOpenInBrowser() {
  if (!model) return;
  const std::string url = model->browserURL();
  // A failure is the opener's to log.
  platform_.urls.open(url);
}

void AppDelegate::dockQuit() {
  if (!model) return;
  // Pauses here directly; terminate then runs the quit steps, which pause again on a first
  // request.
  model->runner().pause();
  terminate();
}

}  // namespace bv
