#include "app/shell/notices_assembly.h"

#include <utility>

#include "app/shell/app_windows.h"

namespace bv {

NoticesAssembly::NoticesAssembly(AppServices& services, std::function<void()> showReview) : services_(services) {
  dock_ = DockController::create(services.queue, tile_);
  center_ = std::make_shared<FreedesktopNotificationCenter>(services.queue);
  // Files and captures are told about where no window shows them; answering
  // such a notice brings the review window forward.
  evidence_ = std::make_shared<EvidenceNotices>(
      *center_, EvidenceNotices::Hooks{.appWindowShown = [&services] { return anyWindowShown(services.application); },
                                       .showReview = std::move(showReview)});
  // While the app is in front only the notifications that show then go out.
  gate_ = std::make_unique<FrontmostNotificationGate>(*evidence_,
                                                      [&services] { return anyWindowActive(services.application); });
  push_ = PushController::create({
      .queue = services.queue,
      .defaults = services.defaults,
      .center = *gate_,
      .background = services.background,
      .mainWindowIsKey =
          [&services] {
            const Gtk::Window* main = services.mainWindow();
            return main && main->get_visible() && main->is_active();
          },
      .newIdentifier = {},
      // The answered notification's token lets the window it opens come forward.
      .useActivationToken =
          [&services](const std::string& token) {
            if (Gtk::Window* main = services.mainWindow()) main->set_startup_id(token);
          },
  });
  // The badge and the notifications asked for meanwhile are sent then.
  services.starts.at(StartPoint::firstFrame, [this] {
    tile_.start();
    center_->start();
  });
}

void NoticesAssembly::follow(Sources sources) {
  services_.starts.at(StartPoint::firstFrame, [this, sources = std::move(sources)] {
    push_->attach(services_.model, sources.runner, sources.captures, sources.attention);
  });
}

}  // namespace bv
