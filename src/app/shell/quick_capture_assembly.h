#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/shell/app_services.h"
#include "app/shell/evidence_assembly.h"
#include "app/shell/feature_entries.h"
#include "platform/services/user_notification_center.h"
#include "quickcapture/quick_capture_controller.h"

namespace bv {

// Quick capture: its outbox, its shortcut and its panel, from which text
// becomes a task and files and the screen become evidence. Reaches the app
// model and the runner at launch, and takes its shortcut then when it is on;
// its outbox reads and writes its file from the main window's first frame on.
class QuickCaptureAssembly {
 public:
  QuickCaptureAssembly(AppServices& services, EvidenceAssembly& evidence);
  QuickCaptureAssembly(const QuickCaptureAssembly&) = delete;
  QuickCaptureAssembly& operator=(const QuickCaptureAssembly&) = delete;

  QuickCaptureController& controller() { return *controller_; }
  // Its File menu and tray items, with the shortcut the desktop holds for
  // it, and the "quick-capture" and "quick-capture-text" actions.
  FeatureEntries entries();
  // Writes the outbox now; part of quitting. What quitting then loses (the
  // captures the outbox couldn't write, the note typed in the panel and
  // never saved), as a notification; none when nothing.
  std::optional<UserNotificationRequest> flush();

 private:
  void attach();
  // The workspace captures are saved for: the runner's paired one, else the
  // one on screen while signed in, kept current. Made on first use, once the
  // app model is.
  Observable<std::optional<std::string>>& workspace();
  // The app's "add a quick capture" intent: the text as a task; the answer to show.
  std::string addText(const std::string& text);

  AppServices& services_;
  EvidenceAssembly& evidence_;
  std::shared_ptr<QuickCaptureController> controller_;
  std::optional<Observable<std::optional<std::string>>> workspace_;
};

}  // namespace bv
