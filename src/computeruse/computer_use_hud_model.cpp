/*
 * Keeps the panel's own state in main-queue observables and turns it, together with the
 * controller's observables, into one HUDContent. followContent subscribes to every source and
 * writes content() into contentChanges_ on each change. Button calls go to the controller, and
 * their callbacks are wrapped by guarded, so they do nothing once the model is gone. followState
 * turns the kill switch on only while the session is armed. It uses a local flag for keys sent to
 * the panel, and also a global monitor when the platform has one that has not failed before.
 */
#include "computeruse/computer_use_hud_model.h"

#include <algorithm>

#include "core/concurrency/main_thread.h"
#include "core/log/log.h"

namespace bv {

// contentChanges_ is seeded with content() before contentSources_ subscribes; this relies on
// declaration order, since every observable content() reads is declared above contentChanges_.
ComputerUseHUDModel::ComputerUseHUDModel(MainQueue& queue, ComputerUseController& controller, GlobalKeyMonitoring* keys,
                                         std::int32_t ownPid)
    : queue_(queue),
      controller_(controller),
      keys_(keys),
      ownPid_(ownPid),
      apps_(queue, {}),
      selectedPid_(queue, std::nullopt),
      errorText_(queue, std::nullopt),
      trusted_(queue, false),
      busy_(queue, false),
      globalFailed_(queue, false),
      contentChanges_(queue, content()),
      contentSources_(followContent()) {
  stateSubscription_ = controller_.state.subscribe([this](const SessionState& state) { followState(state); });
}

std::shared_ptr<ComputerUseHUDModel> ComputerUseHUDModel::create(MainQueue& queue, ComputerUseController& controller,
                                                                 GlobalKeyMonitoring* keys, std::int32_t ownPid) {
  // The constructor is private so the model always lives in a shared_ptr; guarded's weak_from_this
  // needs that to lock.
  return std::shared_ptr<ComputerUseHUDModel>(new ComputerUseHUDModel(queue, controller, keys, ownPid));
}

ComputerUseHUDModel::~ComputerUseHUDModel() {
  // Cancelling first keeps followState from starting a new global monitor after the reset below.
  stateSubscription_.cancel();
  globalMonitor_.reset();
}

void ComputerUseHUDModel::followState(const SessionState& state) {
  // Aborted and disarmed both count as not armed: the local flag drops and the global monitor is
  // destroyed.
  if (!state.isArmed()) {
    localMonitor_ = false;
    globalMonitor_.reset();
    return;
  }
  localMonitor_ = true;
  // The local flag is set on every armed state. A global monitor is started at most once per armed
  // period, and never again once globalFailed_ is true, because nothing here resets it.
  if (globalMonitor_ || !keys_ || !keys_->available() || globalFailed_.get()) return;
  globalMonitor_ = keys_->start(
      guarded([this] {
        // Keys sent to this app's own panel reach both monitors; only the
        // first press of an armed session ends it.
        if (controller_.state.get().isArmed()) controller_.disarm(abort_reason::killSwitch);
      }),
      guarded([this] {
        // After a failure the monitor is dropped from inside its own callback. globalFailed_ then
        // makes content() report no global kill switch, so the panel shows the local-only notice.
        log::warning(log::domain::computeruse,
                     "the keyboard of other applications cannot be watched; the kill switch works in the panel only");
        globalMonitor_.reset();
        globalFailed_.set(true);
      }));
}

// globalKillSwitch reflects availability and past failure, not whether a monitor runs now, so a
// disarmed session on a capable platform shows no notice.
HUDContent ComputerUseHUDModel::content() const {
  assertOnMainThread();
  return hudContent(HUDState{
      .apps = apps_.get(),
      .selectedPid = selectedPid_.get(),
      .session = controller_.state.get(),
      .currentStepLabel = controller_.currentStepLabel.get(),
      .lastObservation = controller_.lastObservation.get(),
      .stepLog = controller_.stepLog.get(),
      .errorText = errorText_.get(),
      .trusted = trusted_.get(),
      .busy = busy_.get(),
      .globalKillSwitch = keys_ && keys_->available() && !globalFailed_.get(),
  });
}

std::vector<Subscription> ComputerUseHUDModel::followContent() {
  assertOnMainThread();
  // Each change ignores the new value and rebuilds the whole content from all sources.
  auto call = [this](const auto&) { contentChanges_.set(content()); };
  std::vector<Subscription> out;
  out.push_back(apps_.subscribe(call));
  out.push_back(selectedPid_.subscribe(call));
  out.push_back(errorText_.subscribe(call));
  out.push_back(trusted_.subscribe(call));
  out.push_back(busy_.subscribe(call));
  out.push_back(globalFailed_.subscribe(call));
  out.push_back(controller_.state.subscribe(call));
  out.push_back(controller_.currentStepLabel.subscribe(call));
  out.push_back(controller_.lastObservation.subscribe(call));
  out.push_back(controller_.stepLog.subscribe(call));
  return out;
}

// A selected pid that is no longer listed gives nullopt, which makes observe and arm do nothing.
std::optional<RunningAppChoice> ComputerUseHUDModel::selected() const {
  const auto pid = selectedPid_.get();
  if (!pid) return std::nullopt;
  for (const auto& app : apps_.get()) {
    if (app.pid == *pid) return app;
  }
  return std::nullopt;
}

void ComputerUseHUDModel::refreshApps() {
  assertOnMainThread();
  // Trust is taken from the listing. Example: if pid 42 was selected and the new list lacks it,
  // the selection moves to the list's first entry, or to none when the list is empty. selectedPid_
  // is set before apps_, so one intermediate content may pair the new pid with the old list;
  // hudContent then shows no selection until apps_ follows.
  controller_.listApplications(guarded([this](const ComputerUseController::Applications& found) {
    trusted_.set(found.trusted);
    auto apps = pickerChoices(found.apps, ownPid_);
    const auto pid = selectedPid_.get();
    const bool stays = pid && std::any_of(apps.begin(), apps.end(), [&](const auto& a) { return a.pid == *pid; });
    if (!stays) selectedPid_.set(apps.empty() ? std::nullopt : std::optional(apps.front().pid));
    apps_.set(std::move(apps));
  }));
}

void ComputerUseHUDModel::select(std::optional<std::int32_t> pid) {
  assertOnMainThread();
  selectedPid_.set(pid);
}

void ComputerUseHUDModel::observeSelected() {
  assertOnMainThread();
  const auto app = selected();
  // While busy_ is set, a second observe or arm is ignored until the callback clears it.
  if (!app || busy_.get()) return;
  errorText_.set(std::nullopt);
  busy_.set(true);
  controller_.observe(app->pid, app->name, kMaxDepth, kMaxNodes,
                      guarded([this](const ComputerUseController::ObserveResult& result) {
                        busy_.set(false);
                        if (const auto* error = std::get_if<ComputerUseError>(&result)) {
                          // An untrusted error turns the disarmed status into the accessibility
                          // warning.
                          if (error->kind() == ComputerUseError::Case::accessibilityNotTrusted) trusted_.set(false);
                          errorText_.set(std::string("Observe failed: ") + error->what());
                        } else {
                          trusted_.set(true);
                        }
                      }));
}

void ComputerUseHUDModel::armSelected() {
  assertOnMainThread();
  const auto app = selected();
  if (!app || busy_.get()) return;
  errorText_.set(std::nullopt);
  const auto seen = controller_.lastObservation.get();
  // An observation already held for the same pid supplies the window frame at once. Otherwise it
  // observes first, and any error from that observation is reported as "Arm failed".
  if (seen && seen->pid == app->pid) return armWith(*app, seen->windowFrame);
  busy_.set(true);
  controller_.observe(app->pid, app->name, kMaxDepth, kMaxNodes,
                      guarded([this, app = *app](const ComputerUseController::ObserveResult& result) {
                        if (const auto* error = std::get_if<ComputerUseError>(&result)) {
                          busy_.set(false);
                          if (error->kind() == ComputerUseError::Case::accessibilityNotTrusted) trusted_.set(false);
                          errorText_.set(std::string("Arm failed: ") + error->what());
                          return;
                        }
                        // On success busy_ stays true into armWith, so no other button call can
                        // slip in between.
                        armWith(app, std::get<ObservedWindowState>(result).windowFrame);
                      }));
}

void ComputerUseHUDModel::armWith(const RunningAppChoice& app, std::optional<AXRect> frame) {
  // Set here too, because the direct path from armSelected reaches this without busy_ set.
  busy_.set(true);
  controller_.arm(app.pid, app.name, frame, kMaxSteps, kIdleTimeoutSeconds,
                  guarded([this](const std::optional<ComputerUseError>& error) {
                    busy_.set(false);
                    if (!error) {
                      trusted_.set(true);
                      return;
                    }
                    if (error->kind() == ComputerUseError::Case::accessibilityNotTrusted) trusted_.set(false);
                    errorText_.set(std::string("Arm failed: ") + error->what());
                  }));
}

void ComputerUseHUDModel::stop() {
  assertOnMainThread();
  // The resulting state change reaches followState, which removes the kill switch.
  controller_.disarm(abort_reason::stopped);
}

bool ComputerUseHUDModel::handleLocalKey(KillSwitchKey key) {
  assertOnMainThread();
  // Returns false while disarmed, so Escape and Control+period reach the panel's widgets as usual.
  if (!localMonitor_ || !isKillSwitch(key)) return false;
  controller_.disarm(abort_reason::killSwitch);
  return true;
}

}  // namespace bv
