/*
 * Wires quick capture into the app. The controller and its outbox are made at construction with
 * the outbox's thread held back. Panels come from a factory that hands them the evidence actions
 * and the current workspace. The controller attaches to the app model at launch, and the outbox
 * starts at the first frame; at quit, flush writes the outbox and reports what is lost.
 */
#include "app/shell/quick_capture_assembly.h"

#include <utility>

#include "app/shell/lost_at_quit.h"
#include "core/concurrency/observable_operators.h"
#include "quickcapture/quick_capture_intent.h"
#include "quickcapture/quick_capture_outbox.h"
#include "quickcapture/views/quick_capture_panel_window.h"

namespace bv {

QuickCaptureAssembly::QuickCaptureAssembly(AppServices& services, EvidenceAssembly& evidence)
    : services_(services), evidence_(evidence) {
  // The outbox's thread reads and writes its file from the first frame on;
  // what is captured before waits for it.
  controller_ = QuickCaptureController::create(services.queue, services.defaults, QuickCaptureOutbox::defaultFileURL(),
                                               services.desktop.hotKey(), SerialQueue::Start::later);
  controller_->setPanelFactory([this](QuickCaptureController& controller) {
    // Each panel gets the evidence assembly's screen capture and file hand-in, whether capture is
    // blocked, and the shared workspace observable. It then gets the desktop's focus return, is
    // kept with the main window and is adopted by the services.
    auto panel = std::make_unique<QuickCapturePanelWindow>(
        controller,
        QuickCapturePanelModel::Actions{
            .beginScreenCapture = [this] { evidence_.beginScreenCapture(); },
            .reviewFiles = [this](const std::vector<std::filesystem::path>& files,
                                  LocalFileIntake::Settled settled) { evidence_.handIn(files, std::move(settled)); },
        },
        QuickCapturePanelModel::Followed{.captureBlocked = evidence_.captureBlocked(), .workspace = workspace()},
        services_.queue);
    panel->setFocusReturn(services_.desktop.focusReturn());
    services_.desktop.keepWithMainWindow(panel->gobj());
    services_.adopt(*panel);
    return panel;
  });
  services.starts.at(StartPoint::launch, [this] { attach(); });
  services.starts.at(StartPoint::firstFrame, [this] { controller_->outbox().start(); });
}

Observable<std::optional<std::string>>& QuickCaptureAssembly::workspace() {
  if (!workspace_) {
    // Recomputed when the paired slug, the model's workspace slug or the phase changes. The paired
    // slug wins when set; otherwise the model's current slug is used, but only while signed in.
    const auto& pairedSlug = services_.runner->pairedWorkspaceSlug();
    workspace_.emplace(readOnChange<std::optional<std::string>>(
        [this]() -> std::optional<std::string> {
          if (auto slug = services_.runner->pairedWorkspaceSlug().get()) return slug;
          // Signed out, the page last shown names no workspace of the user's.
          if (services_.model->phase.get().kind != AppPhase::Kind::signedIn) return std::nullopt;
          return services_.model->currentWorkspaceSlug();
        },
        pairedSlug, services_.model->workspaceSlug, services_.model->phase));
  }
  return *workspace_;
}

void QuickCaptureAssembly::attach() {
  controller_->attach({
      .workspaceSlug = [this] { return workspace().get(); },
      .openWorkspaceQuery =
          [this](const std::string& subpath, const std::vector<QueryItem>& query) {
            services_.model->openWorkspaceQuery(subpath, query);
          },
  });
}

FeatureEntries QuickCaptureAssembly::entries() {
  FeatureEntries out;
  const auto show = [this] { controller_->show(); };
  out.menu.quickCapture = show;
  // The desktop's key, which the desktop may change, or none.
  out.menu.quickCaptureKey = [this] {
    // An inactive shortcut shows as an empty label.
    return controller_->hotKeyActive().get() ? controller_->hotKeyStatus().get().label : std::string();
  };
  // Both actions use the same controller: the first shows the panel, the second turns text into a
  // task and answers with a text to show.
  out.actions = {{.name = std::string(kQuickCaptureAction), .run = show},
                 {.name = std::string(kQuickCaptureTextAction),
                  .answerText = [this](const std::string& text) { return addText(text); }}};
  out.trayItems = {[show] { return DockMenuItem{DockMenuItem::Kind::action, "Quick Capture", true, show}; }};
  return out;
}

std::string QuickCaptureAssembly::addText(const std::string& text) {
  const auto& slug = controller_->app().workspaceSlug;
  // With no workspace callback attached yet, the text is passed with no workspace.
  return performQuickCaptureIntent(controller_->outbox(), slug ? slug() : std::nullopt, text);
}

std::optional<UserNotificationRequest> QuickCaptureAssembly::flush() {
  // Pending writes go out before unsaved() is read, so the notification reflects the outbox after
  // that write.
  controller_->outbox().flushPendingWrites();
  return lostAtQuitNotification(QuickCaptureOutbox::words(), controller_->outbox().unsaved(), "quick-capture-unsaved",
                                controller_->noteLeft());
}

}  // namespace bv
