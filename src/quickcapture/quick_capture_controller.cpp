/*
 * Runs quick capture on the main thread. create builds the controller and sends the hot key's
 * later reports to it through a weak pointer; attach keeps the app's access and takes the shortcut
 * when enabled. Each press is posted to the main queue and toggles the panel. grabbed_ records
 * whether a grab is in effect, and registerHotKey, setHotKeyEnabled and hotKeyReported keep it and
 * the three observables in step through publish. The panel is made by the factory on the first
 * show, and openInBrivanta turns an entry into a workspace subpath and query.
 */
#include "quickcapture/quick_capture_controller.h"

#include "core/concurrency/main_thread.h"
#include "core/log/log.h"

namespace bv {

// A task "buy milk" gives subpath "/tasks" and ask "Add this task to my board: buy milk"; a
// question "why?" gives no subpath and ask "why?". A kind missing from the table is treated like a
// question.
QuickCaptureQuery quickCaptureQuery(const QuickCaptureEntry& entry) {
  struct Form {
    QuickCaptureKind kind;
    const char* prefix;
    const char* subpath;
  };
  static constexpr Form kForms[] = {
      {QuickCaptureKind::task, "Add this task to my board: ", "/tasks"},
      {QuickCaptureKind::note, "Save this note to my workspace: ", ""},
      {QuickCaptureKind::question, "", ""},
  };
  for (const auto& form : kForms) {
    if (form.kind == entry.kind) return {form.subpath, {QueryItem{"ask", std::string(form.prefix) + entry.text}}};
  }
  return {"", {QueryItem{"ask", entry.text}}};
}

std::shared_ptr<QuickCaptureController> QuickCaptureController::create(MainQueue& queue, Defaults& defaults,
                                                                       std::filesystem::path outboxFile,
                                                                       GlobalHotKey& hotKey,
                                                                       SerialQueue::Start outboxStart) {
  // Not make_shared: the constructor is private.
  std::shared_ptr<QuickCaptureController> controller(
      new QuickCaptureController(queue, defaults, std::move(outboxFile), hotKey, outboxStart));
  // Set here, before attach can grab, as setReport requires; the weak pointer keeps the hot key
  // from holding the controller alive.
  hotKey.setReport([weak = std::weak_ptr(controller)](const HotKeyReport& report) {
    if (auto self = weak.lock()) self->hotKeyReported(report);
  });
  return controller;
}

QuickCaptureController::QuickCaptureController(MainQueue& queue, Defaults& defaults, std::filesystem::path outboxFile,
                                               GlobalHotKey& hotKey, SerialQueue::Start outboxStart)
    : queue_(queue),
      defaults_(defaults),
      hotKey_(hotKey),
      outbox_(queue, std::move(outboxFile), systemClock(), KeptFileLock::kWaitSeconds, outboxStart),
      hotKeyActive_(queue, false),
      hotKeyProblem_(queue, std::nullopt),
      hotKeyStatus_(queue, {HotKeyStatus::Phase::off, hotKey.answersLater() ? "" : kShortcutLabel}) {}

void QuickCaptureController::attach(QuickCaptureAppAccess app) {
  assertOnMainThread();
  app_ = std::move(app);
  if (isHotKeyEnabled()) registerHotKey();
}

// A missing setting counts as enabled.
bool QuickCaptureController::isHotKeyEnabled() const { return defaults_.boolean(kHotKeyEnabledKey).value_or(true); }

void QuickCaptureController::setHotKeyEnabled(bool enabled) {
  assertOnMainThread();
  defaults_.setBool(kHotKeyEnabledKey, enabled);
  if (enabled) {
    registerHotKey();
    return;
  }
  // Publishing off with no problem also sets hotKeyActive to false.
  if (grabbed_) hotKey_.release();
  grabbed_ = false;
  publish(HotKeyStatus::Phase::off, std::nullopt);
}

void QuickCaptureController::publish(HotKeyStatus::Phase phase, std::optional<std::string> problem,
                                     std::optional<std::string> label) {
  hotKeyActive_.set(phase == HotKeyStatus::Phase::held);
  hotKeyProblem_.set(std::move(problem));
  hotKeyStatus_.set({phase, label.value_or(hotKey_.answersLater() ? "" : kShortcutLabel)});
}

void QuickCaptureController::registerHotKey() {
  // Already grabbed: enabling again does not grab twice.
  if (grabbed_) return;
  // Expected where the session offers none: said in the settings, and
  // logged once by whatever found out.
  if (auto reason = hotKey_.unavailableReason()) return publish(HotKeyStatus::Phase::unsupported, std::move(reason));
  // The press is handled after the event that carried it.
  auto problem = hotKey_.grab([weak = weak_from_this(), &queue = queue_] {
    queue.post([weak] {
      if (auto self = weak.lock()) self->toggle();
    });
  });
  // True also where the desktop answers later: its report then decides.
  grabbed_ = !problem;
  if (problem) {
    log::warning(log::domain::evidence, "the quick capture shortcut is not available: " + *problem);
    return publish(HotKeyStatus::Phase::notHeld, std::move(problem));
  }
  // The problem text shows the wait while hotKeyActive stays false.
  if (hotKey_.answersLater()) return publish(HotKeyStatus::Phase::waiting, kWaitingForDesktop);
  publish(HotKeyStatus::Phase::held, std::nullopt);
}

void QuickCaptureController::hotKeyReported(const HotKeyReport& report) {
  assertOnMainThread();
  // An answer to a grab released since changes nothing.
  if (!grabbed_) return;
  // The label becomes the key the desktop named.
  if (report.held && !report.trigger.empty()) return publish(HotKeyStatus::Phase::held, std::nullopt, report.trigger);
  // grabbed_ stays true, so a later report that names a key is still taken.
  if (report.held) return publish(HotKeyStatus::Phase::notHeld, kNoKeyAssigned);
  // The desktop let go of it; switching it on again asks again. Whoever
  // reported it logged it.
  grabbed_ = false;
  publish(report.unsupported ? HotKeyStatus::Phase::unsupported : HotKeyStatus::Phase::notHeld, report.problem);
}

void QuickCaptureController::show() {
  assertOnMainThread();
  // Another running copy of the app may have changed the list.
  outbox_.refresh();
  // Made once, on the first show; without a factory, show only refreshes the outbox.
  if (!panel_ && panelFactory_) panel_ = panelFactory_(*this);
  if (panel_) panel_->show();
}

void QuickCaptureController::hide() {
  assertOnMainThread();
  if (panel_) panel_->hide(true);
}

void QuickCaptureController::dismiss() {
  assertOnMainThread();
  if (panel_) panel_->hide(false);
}

void QuickCaptureController::toggle() {
  assertOnMainThread();
  if (panel_ && panel_->isVisible()) {
    hide();
  } else {
    show();
  }
}

void QuickCaptureController::openInBrivanta(const QuickCaptureEntry& entry) {
  assertOnMainThread();
  // Hidden first and without restoring focus; it hides even when the app gives no way to open the
  // query.
  dismiss();
  if (!app_.openWorkspaceQuery) return;
  const auto [subpath, query] = quickCaptureQuery(entry);
  app_.openWorkspaceQuery(subpath, query);
}

}  // namespace bv
