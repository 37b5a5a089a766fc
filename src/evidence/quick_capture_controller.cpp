/*
 * Opens and closes a capture panel from a global shortcut, and turns a capture into a workspace
 * query that the app opens. create puts the controller in a shared_ptr so that the shortcut's
 * callback can hold a weak reference to it. attach takes the app access and grabs the shortcut
 * unless the stored setting turns it off. A press posts toggle to the main queue, and show makes
 * the panel on first use through panelFactory_. hotKeyActive_ and hotKeyProblem_ publish whether
 * the grab holds and why not.
 */
#include "evidence/quick_capture_controller.h"

#include "core/concurrency/main_thread.h"
#include "core/log/log.h"

namespace bv {

// Finds the entry's kind in the table and returns its subpath with the prefixed text as "ask". For
// example, task "buy milk" gives "/tasks" and "Add this task to my board: buy milk". A kind not in
// the table is sent like a question: no subpath and the bare text.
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

// The controller has to be owned by a shared_ptr, because weak_from_this in registerHotKey gives
// an empty pointer otherwise.
std::shared_ptr<QuickCaptureController> QuickCaptureController::create(MainQueue& queue, Defaults& defaults,
                                                                       std::filesystem::path outboxFile,
                                                                       GlobalHotKey& hotKey) {
  return std::shared_ptr<QuickCaptureController>(
      new QuickCaptureController(queue, defaults, std::move(outboxFile), hotKey));
}

QuickCaptureController::QuickCaptureController(MainQueue& queue, Defaults& defaults, std::filesystem::path outboxFile,
                                               GlobalHotKey& hotKey)
    : queue_(queue),
      defaults_(defaults),
      hotKey_(hotKey),
      outbox_(queue, std::move(outboxFile)),
      hotKeyActive_(queue, false),
      hotKeyProblem_(queue, std::nullopt) {}

void QuickCaptureController::attach(QuickCaptureAppAccess app) {
  assertOnMainThread();
  app_ = std::move(app);
  if (isHotKeyEnabled()) registerHotKey();
}

// When no value is stored, the shortcut counts as enabled.
bool QuickCaptureController::isHotKeyEnabled() const { return defaults_.boolean(kHotKeyEnabledKey).value_or(true); }

void QuickCaptureController::setHotKeyEnabled(bool enabled) {
  assertOnMainThread();
  defaults_.setBool(kHotKeyEnabledKey, enabled);
  if (enabled) {
    registerHotKey();
    return;
  }
  // The key is released only if it is held. The reason is cleared so that no earlier failure is
  // still shown.
  if (grabbed_) hotKey_.release();
  grabbed_ = false;
  hotKeyActive_.set(false);
  hotKeyProblem_.set(std::nullopt);
}

void QuickCaptureController::registerHotKey() {
  // Makes repeated enables a no-op, so the key is never grabbed twice.
  if (grabbed_) return;
  std::optional<std::string> problem = hotKey_.unavailableReason();
  // The press is handled after the event that carried it.
  if (!problem) {
    // The callback holds only a weak pointer, so a press that comes after the controller is gone
    // does nothing.
    problem = hotKey_.grab([weak = weak_from_this(), &queue = queue_] {
      queue.post([weak] {
        if (auto self = weak.lock()) self->toggle();
      });
    });
  }
  // True only when neither unavailableReason nor grab reported a problem.
  grabbed_ = !problem;
  hotKeyActive_.set(grabbed_);
  hotKeyProblem_.set(problem);
  if (problem) log::warning(log::domain::evidence, "the quick capture shortcut is not available: " + *problem);
}

void QuickCaptureController::show() {
  assertOnMainThread();
  // Another running copy of the app may have changed the list.
  outbox_.refresh();
  // The panel is made once. Without a factory, show only refreshes the outbox.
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
  // Closes the panel before any check, so it closes even when the app gives no query handler.
  dismiss();
  if (!app_.openWorkspaceQuery) return;
  const auto [subpath, query] = quickCaptureQuery(entry);
  app_.openWorkspaceQuery(subpath, query);
}

}  // namespace bv
