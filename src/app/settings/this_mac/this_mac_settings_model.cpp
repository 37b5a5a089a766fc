#include "app/settings/this_mac/this_mac_settings_model.h"

#include <exception>
#include <utility>

#include "api/identity/owner_confirmation.h"
#include "app/model/app/pairing_row.h"
#include "app/model/panel/theme_tint.h"
#include "app/settings/this_mac/this_mac_settings_texts.h"
#include "core/concurrency/cancelled.h"
#include "core/concurrency/main_thread.h"
#include "core/concurrency/run_then_deliver.h"
#include "core/log/log.h"
#include "quickcapture/quick_capture_controller.h"
#include "theme/theme_palettes.h"

namespace bv {

namespace t = settings_text;

namespace {

constexpr std::pair<ThemePaletteID, std::string_view> kThemeNames[] = {
    {ThemePaletteID::defaultPalette, "Brivanta"},
    {ThemePaletteID::glacier, "Glacier"},
    {ThemePaletteID::grove, "Grove"},
    {ThemePaletteID::orchid, "Orchid"},
    {ThemePaletteID::graphite, "Graphite"},
};

std::optional<std::string> nonEmpty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

std::shared_ptr<ThisMacSettingsModel> ThisMacSettingsModel::create(Sources sources) {
  assertOnMainThread();
  std::shared_ptr<ThisMacSettingsModel> view(new ThisMacSettingsModel(std::move(sources)));
  view->follow();
  view->readLoginItem();
  view->checkOwnerConfirmation();
  return view;
}

ThisMacSettingsModel::ThisMacSettingsModel(Sources sources) : s_(std::move(sources)), contentChanges_(s_.queue, {}) {}

void ThisMacSettingsModel::follow() {
  // Many sources change in one turn: one notice follows them all.
  changes_ =
      coalesce([this] { contentChanges_.set(content()); }, s_.model->phase, s_.model->pairingPhase,
               s_.model->pairingRow, s_.model->signOutState, s_.model->deviceStillListed, s_.model->workspaceSlug,
               s_.model->runnerPaused, s_.runner.statusText(), s_.runner.pairedWorkspaceSlug(), s_.keepAwake.mode(),
               s_.keepAwake.statusLine(), s_.quickCapture.hotKeyActive(), s_.quickCapture.hotKeyProblem(),
               s_.quickCapture.hotKeyStatus(), s_.theme.lookChanges());
  following_.push_back(s_.runner.unpairFailure().subscribe([weak = weak_from_this()](const auto& failure) {
    auto self = weak.lock();
    if (!self) return;
    // An unpairing that left secrets stored ends a switch: this computer stays paired.
    if (failure) self->switchTo_.reset();
    self->changed();
  }));
  following_.push_back(s_.runner.isPaired().subscribe([weak = weak_from_this()](const bool& paired) {
    if (auto self = weak.lock()) self->runnerPairedChanged(paired);
  }));
  deviceAuthObservation_ = s_.defaults.observe(kRequireDeviceAuthKey, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->changed();
  });
}

void ThisMacSettingsModel::changed() { changes_.notify(); }

void ThisMacSettingsModel::runnerPairedChanged(bool paired) {
  if (!paired && switchTo_) {
    const std::string workspace = *std::exchange(switchTo_, std::nullopt);
    log::info(log::domain::app, "this computer is unpaired; pairing it with the workspace on screen");
    s_.model->startPairing(workspace);
  }
  changed();
}

void ThisMacSettingsModel::readLoginItem() {
  loginItemBusy_ = true;
  runThenDeliver(
      offMain(), weak_from_this(), "reading the start-at-login entry",
      [item = s_.loginItem] { return item->isEnabled(); },
      [](ThisMacSettingsModel& self, const Outcome<bool>& outcome) {
        // Unread, the switch stays as it was and says why.
        if (!outcome.ok()) return self.loginItemRead(self.startAtLogin_, outcome.error());
        self.loginItemRead(outcome.value(), std::nullopt);
      });
}

void ThisMacSettingsModel::setStartAtLogin(bool enabled) {
  assertOnMainThread();
  if (loginItemBusy_ || enabled == startAtLogin_) return;
  loginItemBusy_ = true;
  changed();
  struct Changed {
    bool now;
    std::optional<std::string> error;
  };
  runThenDeliver(
      offMain(), weak_from_this(), "reading the start-at-login entry",
      [item = s_.loginItem, enabled] {
        std::optional<std::string> error;
        try {
          item->setEnabled(enabled);
        } catch (const Cancelled&) {
          throw;
        } catch (const std::exception& e) {
          error = e.what();
          log::warning(log::domain::app, std::string(enabled ? "could not add" : "could not remove") +
                                             " the start-at-login entry: " + e.what() +
                                             "; the switch shows what is there");
        }
        // The switch shows what is really there, whatever the change did.
        return Changed{item->isEnabled(), std::move(error)};
      },
      [](ThisMacSettingsModel& self, Outcome<Changed> outcome) {
        if (!outcome.ok()) return self.loginItemRead(self.startAtLogin_, outcome.error());
        self.loginItemRead(outcome.value().now, std::move(outcome.value().error));
      });
}

void ThisMacSettingsModel::loginItemRead(bool enabled, std::optional<std::string> error) {
  startAtLogin_ = enabled;
  startAtLoginError_ = std::move(error);
  loginItemBusy_ = false;
  changed();
}

void ThisMacSettingsModel::checkOwnerConfirmation() {
  runThenDeliver(
      offMain(), weak_from_this(), "asking whether owner confirmation can work",
      [check = s_.ownerConfirmation](std::stop_token stop) { return check->unavailableReason(stop); },
      [](ThisMacSettingsModel& self, const Outcome<std::optional<std::string>>& outcome) {
        // A check that failed leaves the switch as it is while checking.
        if (!outcome.ok()) return;
        const auto& reason = outcome.value();
        self.ownerCheck_ = reason ? OwnerCheck::unavailable : OwnerCheck::available;
        self.ownerUnavailableReason_ = reason;
        self.changed();
      });
}

OffMainThread ThisMacSettingsModel::offMain() const { return {s_.background, s_.queue, log::domain::app}; }

bool ThisMacSettingsModel::signedIn() const { return s_.model->phase.get().kind == AppPhase::Kind::signedIn; }

bool ThisMacSettingsModel::pairingBusy() const {
  const auto kind = s_.model->pairingPhase.get().kind;
  return kind == PairingPhase::Kind::prompting || kind == PairingPhase::Kind::exchanging;
}

bool ThisMacSettingsModel::switchAvailable() const {
  const auto current = s_.model->currentWorkspaceSlug();
  // Pairing again with the workspace this computer is paired with would only
  // throw its key away.
  return current && current != s_.runner.pairedWorkspaceSlug().get() && !pairingBusy() && !switchTo_;
}

ThisMacSettingsContent ThisMacSettingsModel::content() const {
  assertOnMainThread();
  ThisMacSettingsContent out;
  pairingRows(out);
  thisMacRows(out);
  quickCaptureRows(out);
  privacyRows(out);
  appearanceRows(out);
  lastRows(out);
  out.confirmation = confirmation_;
  return out;
}

void ThisMacSettingsModel::pairingRows(ThisMacSettingsContent& out) const {
  const bool paired = s_.runner.isPaired().get();
  const bool signedIn = this->signedIn();
  out.statusText = statusTextFor(*s_.model, paired, s_.runner.statusText().get());
  // The failure shows as long as the pairing phase says so, also in a
  // window opened after pairing failed.
  const PairingRow row = s_.model->pairingRow.get();
  // A locked keyring is unlocked here as in the window and the tray; no pairing then.
  const bool offersPairing = row.visible && row.offer == PairingRow::Offer::pair;
  out.pairThisMac = {offersPairing, offersPairing && row.enabled};
  out.pairingError = offersPairing && !row.failureIsOwnCancel ? row.failure : std::nullopt;
  // While the browser step waits: what it waits for, and a way out.
  const bool waits = offersPairing && row.second == PairingRow::Offer::cancelPairing;
  out.cancelPairing = {waits, waits};
  if (waits) out.pairingWaitLine = row.statusLine;
  if (offersPairing && row.failureIsOwnCancel) out.pairingWaitLine = row.failure;
  const bool offersUnlock = row.visible && row.offer == PairingRow::Offer::unlockKeyring;
  out.unlockKeyring = {offersUnlock, offersUnlock && row.enabled};
  out.switchWorkspace = {signedIn && paired, switchAvailable()};
  out.unpair = {signedIn && paired, true};
  // Why the last sign-out or unpairing did not end (or the keyring stands
  // in the way). What an unpairing left on the server shows under "Pair
  // this computer…", as in the window and the tray.
  if (s_.model->signOutState.get().blocked()) {
    out.unpairFailure = row.failure;
    // The way on stands beside the sentence that asks for it.
    out.retrySignOutTitle = row.offer == PairingRow::Offer::retrySignOut ? row.title : row.retryTitle;
    out.retrySignOut = {!out.retrySignOutTitle.empty(), !out.retrySignOutTitle.empty()};
  } else if (offersUnlock) {
    out.unpairFailure = row.statusLine;
  } else if (paired) {
    out.unpairFailure = s_.runner.unpairFailure().get();
  }
  out.stillListed = stillListedNotice(*s_.model);
}

void ThisMacSettingsModel::thisMacRows(ThisMacSettingsContent& out) const {
  const bool paired = s_.runner.isPaired().get();
  out.paused = s_.model->runnerPaused.get();
  out.pauseUnavailableReason = s_.model->pauseUnavailableReason();
  out.pause = {true, paired && !out.pauseUnavailableReason};
  out.keepAwakeMode = s_.keepAwake.mode().get();
  out.keepAwake = {true, paired};
  out.keepAwakeStatusLine = nonEmpty(s_.keepAwake.statusLine().get());
  out.startAtLogin = startAtLogin_;
  out.startAtLoginSwitch = {true, !loginItemBusy_};
  out.startAtLoginError = startAtLoginError_;
  out.serverOrigin = s_.model->config().serverOrigin;
}

void ThisMacSettingsModel::quickCaptureRows(ThisMacSettingsContent& out) const {
  // The key the desktop assigned where it binds the shortcut itself.
  const auto shortcut = s_.quickCapture.hotKeyStatus().get();
  out.hotKeyTitle = shortcut.label.empty() ? std::string(t::kQuickCaptureShortcut)
                                           : std::string(t::kQuickCaptureShortcutPrefix) + shortcut.label + ")";
  // The switch shows what the user chose; when the key could not be taken,
  // the reason stands beside it, and the switch still turns it off. Where
  // no global shortcut can work there is no switch, only the reason and
  // the way that works on every desktop.
  const bool unsupported = shortcut.phase == HotKeyStatus::Phase::unsupported;
  out.hotKeySwitch = {!unsupported, !unsupported};
  out.hotKeyOn = !unsupported && s_.quickCapture.isHotKeyEnabled();
  out.hotKeyProblem = out.hotKeyOn || unsupported ? s_.quickCapture.hotKeyProblem().get() : std::nullopt;
  out.hotKeyProblemIsGuidance = unsupported;
  if (unsupported || (out.hotKeyOn && shortcut.phase == HotKeyStatus::Phase::notHeld)) {
    out.hotKeyCommand = s_.quickCapture.desktopShortcutCommand();
  }
}

void ThisMacSettingsModel::privacyRows(ThisMacSettingsContent& out) const {
  const bool required = requiresOwnerConfirmation(s_.defaults);
  switch (ownerCheck_) {
    case OwnerCheck::checking: out.requireDeviceAuthSwitch = {true, false}; break;
    case OwnerCheck::available: out.requireDeviceAuthSwitch = {true, true}; break;
    case OwnerCheck::unavailable:
      // Left on, it would refuse every save: it stays free to turn off.
      out.requireDeviceAuthSwitch = {true, required};
      out.requireDeviceAuthUnavailable = ownerUnavailableReason_;
      break;
  }
  out.requireDeviceAuth = required;
}

void ThisMacSettingsModel::appearanceRows(ThisMacSettingsContent& out) const {
  // The theme's tint reaches the controls through the app's style sheet.
  const auto appearance = s_.theme.appearance();
  const bool dark = appearance ? appearance->dark : s_.theme.look().dark;
  for (const auto& [palette, name] : kThemeNames) {
    out.themes.push_back({palette, std::string(name), validThemeHex(ThemePalettes::colors(palette, dark).accent)});
  }
  out.theme = appearance ? appearance->palette : ThemePaletteID::defaultPalette;
  const bool pageAnswers = signedIn();
  out.themePicker = {true, pageAnswers};
  if (!pageAnswers) {
    const bool signedOut = s_.model->phase.get().kind == AppPhase::Kind::welcome;
    out.themeUnavailable = std::string(signedOut ? t::kThemeSignedOut : t::kThemeNoWorkspacePage);
  }
  out.mode = s_.theme.effectiveModePreference();
}

void ThisMacSettingsModel::lastRows(ThisMacSettingsContent& out) const {
  const bool signedIn = this->signedIn();
  // The guide is about the workspace on screen: without one it has nothing to show.
  out.openMacSetupGuide = {signedIn, !pairingBusy() && s_.model->currentWorkspaceSlug().has_value()};
  // Not twice: while a sign-out waits, its button stands beside its sentence.
  const bool signOutBeside = s_.model->signOutState.get().blocked() && s_.model->signOutPending();
  out.signOut = {signedIn && !signOutBeside, s_.model->pairingPhase.get().kind != PairingPhase::Kind::exchanging};
}

void ThisMacSettingsModel::pairThisMac() {
  assertOnMainThread();
  if (!content().pairThisMac.enabled) return;
  if (const auto workspace = s_.model->currentWorkspaceSlug()) s_.model->startPairing(*workspace);
}

void ThisMacSettingsModel::cancelPairing() {
  assertOnMainThread();
  if (content().cancelPairing.enabled) s_.model->cancelPairingApproval();
}

void ThisMacSettingsModel::unlockKeyring() {
  assertOnMainThread();
  if (content().unlockKeyring.enabled) s_.model->unlockKeyring();
}

void ThisMacSettingsModel::switchWorkspace() {
  assertOnMainThread();
  if (!content().switchWorkspace.enabled) return;
  const auto nameOf = [this](const std::optional<std::string>& slug) -> std::optional<std::string> {
    auto name = slug && s_.workspaceName ? s_.workspaceName(*slug) : std::nullopt;
    if (name && !name->empty()) return "“" + *name + "”";
    return std::nullopt;
  };
  // The workspace left is this computer's own: its slug names it when no name came.
  const auto left = s_.runner.pairedWorkspaceSlug().get();
  const std::string leaving = nameOf(left).value_or(left ? "“" + *left + "”" : std::string(t::kSwitchLeftUnknown));
  const auto target = nameOf(s_.model->currentWorkspaceSlug());
  confirmation_ = SettingsConfirmation{
      SettingsConfirmation::Kind::switchWorkspace, std::string(t::kSwitchTitle),
      std::string(t::kSwitchLeaves) + leaving + std::string(t::kSwitchDeletes) +
          (target ? *target + std::string(t::kSwitchNamedTarget) : std::string(t::kSwitchUnnamedTarget)),
      std::string(t::kSwitchConfirm)};
  changed();
}

void ThisMacSettingsModel::unpair() {
  assertOnMainThread();
  if (!content().unpair.visible) return;
  confirmation_ = SettingsConfirmation{SettingsConfirmation::Kind::unpair, std::string(t::kUnpairTitle),
                                       std::string(t::kUnpairMessage), std::string(t::kUnpairConfirm)};
  changed();
}

void ThisMacSettingsModel::confirm() {
  assertOnMainThread();
  const auto question = std::exchange(confirmation_, std::nullopt);
  changed();
  if (!question) return;
  if (question->kind == SettingsConfirmation::Kind::switchWorkspace) {
    // The workspace on screen may have changed while the question was open.
    if (!switchAvailable()) return;
    switchTo_ = s_.model->currentWorkspaceSlug();
  }
  s_.model->runner().signOut();
}

void ThisMacSettingsModel::cancelConfirmation() {
  assertOnMainThread();
  confirmation_.reset();
  changed();
}

void ThisMacSettingsModel::setPaused(bool paused) {
  assertOnMainThread();
  if (!s_.runner.isPaired().get() || s_.model->pauseUnavailableReason() || paused == s_.model->runnerPaused.get())
    return;
  if (paused) {
    s_.model->runner().pause();
  } else {
    s_.model->runner().resume();
  }
  s_.model->runnerPaused.set(paused);
}

void ThisMacSettingsModel::setKeepAwakeMode(KeepAwakeMode mode) {
  assertOnMainThread();
  if (!s_.runner.isPaired().get()) return;
  s_.keepAwake.setMode(mode);
}

void ThisMacSettingsModel::setHotKeyEnabled(bool enabled) {
  assertOnMainThread();
  s_.quickCapture.setHotKeyEnabled(enabled);
  // The stored choice changed even when the grab publishes nothing new.
  changed();
}

void ThisMacSettingsModel::openQuickCapture() {
  assertOnMainThread();
  s_.quickCapture.show();
}

void ThisMacSettingsModel::setRequireDeviceAuth(bool required) {
  assertOnMainThread();
  const auto control = content().requireDeviceAuthSwitch;
  if (control.enabled) setRequiresOwnerConfirmation(s_.defaults, required);
  changed();
}

void ThisMacSettingsModel::chooseTheme(ThemePaletteID palette) {
  assertOnMainThread();
  if (content().themePicker.enabled) s_.model->setThemePalette(palette);
  // The picker follows the store, which changes only when the page answers.
  changed();
}

void ThisMacSettingsModel::chooseMode(ThemeModePreference mode) {
  assertOnMainThread();
  s_.model->setThemeMode(mode);
  changed();
}

void ThisMacSettingsModel::openMacSetupGuide() {
  assertOnMainThread();
  if (content().openMacSetupGuide.enabled) s_.model->openMacSetup();
}

void ThisMacSettingsModel::openInBrowser() {
  assertOnMainThread();
  s_.openURL(s_.model->browserURL());
}

void ThisMacSettingsModel::openDevicesPage() {
  assertOnMainThread();
  if (const auto page = s_.model->devicesPageURL()) s_.openURL(*page);
}

void ThisMacSettingsModel::dismissStillListed() {
  assertOnMainThread();
  s_.model->dismissStillListed();
}

void ThisMacSettingsModel::retrySignOut() {
  assertOnMainThread();
  if (content().retrySignOut.enabled) s_.model->retrySignOut();
}

void ThisMacSettingsModel::signOut() {
  assertOnMainThread();
  const auto control = content().signOut;
  if (control.visible && control.enabled) s_.model->signOut();
}

}  // namespace bv
