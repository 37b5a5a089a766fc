#include "app/shell/quick_capture_assembly.h"

#include <utility>

#include "core/log/log.h"
#include "quickcapture/quick_capture_intent.h"
#include "quickcapture/quick_capture_outbox.h"
#include "quickcapture/views/quick_capture_panel_window.h"

namespace bv {

QuickCaptureAssembly::QuickCaptureAssembly(AppServices& services, EvidenceAssembly& evidence) : services_(services) {
  controller_ = QuickCaptureController::create(services.queue, services.defaults, QuickCaptureOutbox::defaultFileURL(),
                                               services.desktop.hotKey());
  controller_->setPanelFactory([this, &evidence](QuickCaptureController& controller) {
    auto panel = std::make_unique<QuickCapturePanelWindow>(
        controller,
        QuickCapturePanelModel::Actions{
            .beginScreenCapture = [&evidence] { evidence.beginScreenCapture(); },
            .reviewFiles = [&evidence](
                               const std::vector<std::filesystem::path>& files,
                               LocalFileIntake::Settled settled) { evidence.handIn(files, std::move(settled)); },
            .screenCaptureUnavailable = [&evidence] { return evidence.captureBlocked().get(); },
        },
        services_.queue);
    panel->setFocusReturn(services_.desktop.focusReturn());
    services_.desktop.keepWithMainWindow(panel->gobj());
    services_.adopt(*panel);
    return panel;
  });
  services.starts.at(StartPoint::launch, [this] { attach(); });
}

void QuickCaptureAssembly::attach() {
  controller_->attach({
      .workspaceSlug = [this]() -> std::optional<std::string> {
        if (auto slug = services_.runner->pairedWorkspaceSlug().get()) return slug;
        return services_.model->currentWorkspaceSlug();
      },
      .isPaired = [this] { return services_.runner->isPaired().get(); },
      .openWorkspaceQuery =
          [this](const std::string& subpath, const std::vector<QueryItem>& query) {
            services_.model->openWorkspaceQuery(subpath, query);
          },
  });
}

std::string QuickCaptureAssembly::addText(const std::string& text) {
  const auto& slug = controller_->app().workspaceSlug;
  return performQuickCaptureIntent(controller_->outbox(), slug ? slug() : std::nullopt, text);
}

std::optional<UserNotificationRequest> QuickCaptureAssembly::flush() {
  controller_->outbox().flushPendingWrites();
  const auto unsaved = controller_->outbox().unsavedCaptures();
  const auto said = outbox_texts::unsavedAtQuit(unsaved);
  if (!said) return std::nullopt;
  // The captures' texts are the user's: the log keeps only their number.
  log::warning(log::domain::app, std::to_string(unsaved.size()) + " quick captures could not be saved before quitting");
  UserNotificationRequest request;
  request.identifier = "quick-capture-unsaved";
  request.title = "Quick captures not saved";
  request.body = *said;
  return request;
}

}  // namespace bv
