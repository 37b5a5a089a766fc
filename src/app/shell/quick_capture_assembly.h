#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/shell/app_services.h"
#include "app/shell/evidence_assembly.h"
#include "platform/services/user_notification_center.h"
#include "quickcapture/quick_capture_controller.h"

namespace bv {

// Quick capture: its outbox, its shortcut and its panel, from which text
// becomes a task and files and the screen become evidence. Reaches the app
// model and the runner at launch, and takes its shortcut then when it is on.
class QuickCaptureAssembly {
 public:
  QuickCaptureAssembly(AppServices& services, EvidenceAssembly& evidence);
  QuickCaptureAssembly(const QuickCaptureAssembly&) = delete;
  QuickCaptureAssembly& operator=(const QuickCaptureAssembly&) = delete;

  QuickCaptureController& controller() { return *controller_; }
  void show() { controller_->show(); }
  // The app's "add a quick capture" intent: the text as a task; the answer to show.
  std::string addText(const std::string& text);
  // Writes the outbox now; part of quitting. What quitting then loses (the
  // captures the outbox couldn't write), as a notification; none when nothing.
  std::optional<UserNotificationRequest> flush();

 private:
  void attach();

  AppServices& services_;
  std::shared_ptr<QuickCaptureController> controller_;
};

}  // namespace bv
