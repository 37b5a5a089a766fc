#pragma once

#include <functional>
#include <memory>

#include "app/model/attention/attention_model.h"
#include "app/model/notifications/frontmost_gate.h"
#include "app/model/notifications/push_controller.h"
#include "app/model/shell/capture_center_sources.h"
#include "app/model/shell/dock_controller.h"
#include "app/shell/app_services.h"
#include "app/shell/evidence_notices.h"
#include "app/shell/launcher_entry.h"
#include "platform/linux/notifications/freedesktop_notification_center.h"

namespace bv {

// What tells the user that something needs them outside the app's windows:
// the desktop notifications (with the evidence notices and the frontmost
// rule in front of them, and the push controller that posts the features'
// news) and the launcher's badge. Made before the features, which send
// through it; the buses and threads start after the main window's first
// frame, and what is asked before waits for them.
class NoticesAssembly {
 public:
  // The desktop file the launcher badge names.
  static constexpr const char* kDesktopFile = "com.brivanta.mac.desktop";

  // `showReview` brings the evidence review window forward when the user
  // answers one of its notices.
  NoticesAssembly(AppServices& services, std::function<void()> showReview);
  NoticesAssembly(const NoticesAssembly&) = delete;
  NoticesAssembly& operator=(const NoticesAssembly&) = delete;

  // The launcher's badge, which the application shell clears.
  DockTile& tile() { return tile_; }
  const std::shared_ptr<DockController>& dock() const { return dock_; }
  // The desktop's notifications, as sent without the frontmost rule.
  std::shared_ptr<UserNotificationCenter> center() const { return center_; }
  // Where outcomes of files and captures go while no window shows them.
  std::shared_ptr<OutcomeNotifying> evidence() const { return evidence_; }
  PushController& push() { return *push_; }
  // Sends what waits to the desktop now; part of quitting.
  void flush() { center_->flush(); }

  struct Sources {
    std::shared_ptr<PushRunner> runner;
    std::shared_ptr<CaptureCenterSources> captures;
    std::shared_ptr<AttentionModel> attention;
  };
  // The push controller follows them from the first frame on. Once.
  void follow(Sources sources);

 private:
  AppServices& services_;
  LauncherEntryTile tile_{kDesktopFile};
  std::shared_ptr<DockController> dock_;
  std::shared_ptr<FreedesktopNotificationCenter> center_;
  std::shared_ptr<EvidenceNotices> evidence_;
  std::unique_ptr<FrontmostNotificationGate> gate_;
  std::shared_ptr<PushController> push_;
};

}  // namespace bv
