#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/concurrency/observable.h"
#include "runner/active_work.h"

namespace bv {

// A browser capture waiting for review: its identity and its page.
struct StagedCaptureInfo {
  std::string id;
  std::string origin;
  std::string title;
  bool operator==(const StagedCaptureInfo&) const = default;
};

// What the panel reads of this computer's runner controller. Main thread.
class PanelRunner {
 public:
  virtual ~PanelRunner() = default;
  virtual Observable<std::optional<ActiveWorkSnapshot>>& activeWork() = 0;
  virtual Observable<bool>& isPaired() = 0;
  // The one-line status, such as "Ready" or "Paused on this computer".
  virtual Observable<std::string>& statusText() = 0;
  virtual Observable<std::optional<std::string>>& pairedWorkspaceSlug() = 0;
  // Stops the step executing now; nothing when none executes. Returns at once.
  virtual void cancelActiveWork() = 0;
};

// The capture center as the panel uses it. Main thread.
class PanelCaptures {
 public:
  virtual ~PanelCaptures() = default;
  // In staging order.
  virtual Observable<std::vector<StagedCaptureInfo>>& staged() = 0;
  // Has the main window present that capture's confirmation sheet.
  virtual void present(const std::string& id) = 0;
};

// The computer-use session and its floating panel. Main thread.
class PanelComputerUse {
 public:
  virtual ~PanelComputerUse() = default;
  virtual Observable<bool>& isArmed() = 0;
  virtual void show() = 0;
};

// The rest of the app that the panel reaches. Main thread.
class PanelServices {
 public:
  virtual ~PanelServices() = default;
  // The workspace theme's tint for the current appearance ("#" and six
  // hexadecimal digits), if any.
  virtual Observable<std::optional<std::string>>& tintHex() = 0;
  // The local intake's current status lines (screen capture, local
  // evidence, file intake), only those that have one.
  virtual Observable<std::vector<std::string>>& intakeStatusLines() = 0;
  // Why no screen capture can be taken now (the desktop, or this computer
  // not paired), as the screen capture publishes it; none when one can.
  virtual Observable<std::optional<std::string>>& screenCaptureUnavailable() = 0;
  virtual void showQuickCapture() = 0;
  // Brings the review window of files and captures forward.
  virtual void showEvidenceReview() = 0;
  virtual void beginScreenCapture() = 0;
  // Opens the address with the desktop's default handler.
  virtual void openURL(const std::string& url) = 0;
  // Ends the application (its own quit steps included).
  virtual void terminate() = 0;
};

}  // namespace bv
