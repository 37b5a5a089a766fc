/*
 * Builds the menu bar panel's content as one snapshot read from the model, runner, captures,
 * attention, computer-use and service sources. The constructor starts following all these sources,
 * and any change to them publishes a freshly built content through contentChanges_. The remaining
 * methods turn the panel's buttons into calls on the model, the runner, the captures or the
 * services, all on the main thread. Several handlers check the same conditions that set a button's
 * enabled flag, so a stale panel cannot act on a disabled button.
 */
#include "app/model/panel/menu_bar_panel_model.h"

#include "app/model/app/pairing_row.h"
#include "app/model/app/url_encoding.h"
#include "app/model/panel/panel_texts.h"
#include "app/model/panel/theme_tint.h"
#include "bv/bundle_info.h"
#include "core/concurrency/main_thread.h"

namespace bv {

namespace t = panel_text;

namespace {

// The one-argument overload uses the title as the label too.
PanelButton button(std::string_view title, std::string_view label, bool enabled = true) {
  return {std::string(title), std::string(label), enabled};
}

PanelButton button(std::string_view title) { return button(title, title); }

}  // namespace

MenuBarPanelModel::MenuBarPanelModel(Sources sources)
    : s_(std::move(sources)), contentChanges_(s_.queue, {}), following_(followSources()) {}

// This decides both whether the Runs quick action is enabled and whether perform() acts on it.
bool MenuBarPanelModel::runsEnabled() const { return s_.model->phase.get().kind == AppPhase::Kind::signedIn; }

PanelContent MenuBarPanelModel::content() const {
  assertOnMainThread();
  PanelContent out;
  // The tint is passed through validThemeHex before it reaches the panel.
  out.tintHex = validThemeHex(s_.services.tintHex().get());

  // The active-work row exists only while the runner reports active work.
  if (const auto work = s_.runner.activeWork().get()) {
    out.activeWork = PanelActiveWork{work->runId, work->statusLabel, t::relativeTime(work->startedAt, s_.clock.now()),
                                     button(t::kOpen), button(t::kStop, t::kStopLabel)};
  }

  // Captures come before input requests in needsYou. A capture with no title shows its origin as
  // the title.
  for (const auto& capture : s_.captures.staged().get()) {
    out.needsYou.push_back({PanelRow::Kind::capture, capture.id, capture.title.empty() ? capture.origin : capture.title,
                            capture.origin, button(t::kReview, std::string(t::kReviewLabelPrefix) + capture.origin)});
  }
  for (const auto& request : s_.attention->inputRequests.get()) {
    out.needsYou.push_back({PanelRow::Kind::request, request.runId, request.runTitle, request.workspaceName,
                            button(t::kOpen, std::string(t::kOpenRunLabelPrefix) + request.runTitle)});
  }
  out.nothingNeedsYou = out.needsYou.empty();
  out.intakeStatusLines = s_.services.intakeStatusLines().get();

  const bool paired = s_.runner.isPaired().get();
  const bool armed = s_.computerUse.isArmed().get();
  // Published with its reason, this computer's pairing included.
  const auto captureBlocked = s_.services.screenCaptureUnavailable().get();
  // The quick actions are always these four, in this order. Screen capture is disabled whenever a
  // reason is published, and that reason becomes its text.
  out.quickActions = {
      {PanelQuickAction::Kind::quickCapture, std::string(t::kQuickCapture), "sparkles", true, false, {}},
      {PanelQuickAction::Kind::captureScreen, std::string(t::kCaptureScreen), "camera.viewfinder", !captureBlocked,
       false, captureBlocked.value_or("")},
      {PanelQuickAction::Kind::computerUse,
       std::string(armed ? t::kArmed : t::kControl),
       "cursorarrow.click.2",
       true,
       armed,
       {}},
      {PanelQuickAction::Kind::runs, std::string(t::kRuns), "list.bullet.rectangle", runsEnabled(), false, {}},
  };

  out.statusText = statusTextFor(*s_.model, paired, s_.runner.statusText().get());
  out.pairedWorkspaceSlug = s_.runner.pairedWorkspaceSlug().get();
  out.pairing = s_.model->pairingRow.get().offered();
  out.stillListed = stillListedNotice(*s_.model);
  // The button is enabled only when paired with no reason to refuse; togglePause() checks the same
  // two conditions.
  const auto pauseTitle = s_.model->runnerPaused.get() ? t::kResumeThisMac : t::kPauseThisMac;
  const auto pauseUnavailable = s_.model->pauseUnavailableReason();
  out.pauseButton = button(pauseTitle, pauseTitle, paired && !pauseUnavailable);
  out.pauseUnavailableReason = pauseUnavailable.value_or("");

  out.footer = {
      {PanelFooterButton::Kind::openBrivanta, button(t::kOpenBrivanta)},
      {PanelFooterButton::Kind::settings, button(t::kSettings, t::kSettingsLabel)},
      {PanelFooterButton::Kind::openInBrowser, button(t::kOpenInBrowser)},
      {PanelFooterButton::Kind::quit, button(t::kQuitBrivanta)},
  };
  return out;
}

// Several changes in one turn give a single rebuild. A source read by content() but not listed
// here updates the panel only when a listed source changes, so new sources belong in this list.
CoalescedNotice MenuBarPanelModel::followSources() {
  assertOnMainThread();
  // Many sources may change in one turn: one new content follows them all.
  return coalesce([this] { contentChanges_.set(content()); }, s_.model->phase, s_.model->runnerPaused,
                  s_.model->pairingRow, s_.model->signOutState, s_.model->deviceStillListed, s_.runner.activeWork(),
                  s_.runner.isPaired(), s_.runner.statusText(), s_.runner.pairedWorkspaceSlug(), s_.captures.staged(),
                  s_.attention->inputRequests, s_.computerUse.isArmed(), s_.services.tintHex(),
                  s_.services.intakeStatusLines(), s_.services.screenCaptureUnavailable());
}

void MenuBarPanelModel::panelShown() {
  assertOnMainThread();
  // Showing the panel asks the attention model to refresh its input requests.
  s_.attention->refresh();
}

void MenuBarPanelModel::openActiveRun() {
  assertOnMainThread();
  if (const auto work = s_.runner.activeWork().get()) openRun(work->runId);
}

void MenuBarPanelModel::stopActiveWork() {
  assertOnMainThread();
  s_.runner.cancelActiveWork();
}

void MenuBarPanelModel::reviewCapture(const std::string& captureId) {
  assertOnMainThread();
  // The capture's sheet is presented first, then the main window is shown.
  s_.captures.present(captureId);
  s_.model->showMainWindow();
}

void MenuBarPanelModel::openRun(const std::string& runId) {
  assertOnMainThread();
  // The app's own link to the run; one that names no run opens nothing.
  s_.model->openDeepLink(std::string(bundle::kURLScheme) + "://run/" + percentEncode(runId));
}

void MenuBarPanelModel::openEvidenceReview() {
  assertOnMainThread();
  s_.services.showEvidenceReview();
}

void MenuBarPanelModel::perform(PanelQuickAction::Kind action) {
  assertOnMainThread();
  switch (action) {
    case PanelQuickAction::Kind::quickCapture: s_.services.showQuickCapture(); break;
    case PanelQuickAction::Kind::captureScreen:
      // The availability is checked again here, so a stale enabled button starts no capture.
      if (!s_.services.screenCaptureUnavailable().get()) s_.services.beginScreenCapture();
      break;
    case PanelQuickAction::Kind::computerUse: s_.computerUse.show(); break;
    case PanelQuickAction::Kind::runs:
      // Checked again, so a stale button does nothing once signed out.
      if (runsEnabled()) s_.model->openWorkspacePath("/agent/runs");
      break;
  }
}

void MenuBarPanelModel::togglePause() {
  assertOnMainThread();
  // Does nothing unless paired and no reason refuses it, the same rule as the button's enabled
  // flag.
  if (!s_.runner.isPaired().get() || s_.model->pauseUnavailableReason()) return;
  const bool paused = s_.model->runnerPaused.get();
  if (paused) {
    s_.model->runner().resume();
  } else {
    s_.model->runner().pause();
  }
  // The flag is flipped only after the runner call, so it shows the state just requested.
  s_.model->runnerPaused.set(!paused);
}

void MenuBarPanelModel::pairThisMac() {
  assertOnMainThread();
  // Uses the offer of the current pairing row, while performSecond() uses the offer it is given.
  performPairingRow(*s_.model, s_.model->pairingRow.get().offer);
}

void MenuBarPanelModel::openDevicesPage() {
  assertOnMainThread();
  // Does nothing when the model gives no devices page URL.
  if (const auto page = s_.model->devicesPageURL()) s_.services.openURL(*page);
}

void MenuBarPanelModel::dismissStillListed() {
  assertOnMainThread();
  s_.model->dismissStillListed();
}

void MenuBarPanelModel::performSecond(PairingRow::Offer offer) {
  assertOnMainThread();
  performPairingRow(*s_.model, offer);
}

void MenuBarPanelModel::perform(PanelFooterButton::Kind action) {
  assertOnMainThread();
  switch (action) {
    case PanelFooterButton::Kind::openBrivanta: s_.model->showMainWindow(); break;
    case PanelFooterButton::Kind::settings:
      // The app is activated before its settings window is shown.
      s_.application.activate();
      s_.application.showSettingsWindow();
      break;
    case PanelFooterButton::Kind::openInBrowser: s_.services.openURL(s_.model->browserURL()); break;
    case PanelFooterButton::Kind::quit:
      // The runner is paused before the app terminates.
      s_.model->runner().pause();
      s_.services.terminate();
      break;
  }
}

}  // namespace bv
