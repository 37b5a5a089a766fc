#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/app_services.h"
#include "app/shell/evidence_file_intake.h"
#include "app/shell/feature_entries.h"
#include "app/shell/review_waiting_count.h"
#include "evidence/local_evidence_center.h"
#include "evidence/local_file_intake.h"
#include "evidence/screen_capture_center.h"
#include "evidence/screen_target_chooser.h"
#include "platform/services/user_notification_center.h"

namespace bv {

// The app's own picker of windows and displays (the desktop services use it
// where the desktop has no picker of its own), over `parent`.
std::unique_ptr<ScreenTargetChooser> screenTargetPicker(std::function<GtkWindow*()> parent);

// The capture and review commands as the File menu, the tray's menu and the
// "capture-screen-metrics" and "review-files" actions offer them. `blocked`
// is the capture's one rule (why it cannot be taken now, or none): the menu
// item and the tray's item are disabled by it and give it as their reason,
// and the action says it instead of capturing.
FeatureEntries evidenceEntries(Observable<std::optional<std::string>>& blocked, std::function<void()> capture,
                               std::function<void()> review);

// Local evidence: files and screen captures read on this computer, the
// review queue they wait in (kept across restarts) and its window.
// Restores what waited after the main window's first frame (its queue's
// thread and the reading wait for it); its window opens once the main window
// is on screen, transient for it; the runs it saves to load once the session
// is read and again at each change of this computer's pairing.
class EvidenceAssembly {
 public:
  // `notices`: where outcomes go while no window of the app is shown.
  EvidenceAssembly(AppServices& services, std::shared_ptr<OutcomeNotifying> notices);
  EvidenceAssembly(const EvidenceAssembly&) = delete;
  EvidenceAssembly& operator=(const EvidenceAssembly&) = delete;

  // Files opened with the app.
  FileIntake& files() { return files_; }
  void handIn(const std::vector<std::filesystem::path>& files, LocalFileIntake::Settled settled) {
    fileIntake_->enqueue(files, std::move(settled));
  }
  void beginScreenCapture() { screenCapture_->begin(); }
  // Why no screen capture can be taken now (the desktop, or this computer
  // not paired); none when one can. Published here once: every surface
  // that offers a capture follows it.
  Observable<std::optional<std::string>>& captureBlocked() { return *captureBlocked_; }
  // How many items wait for review, which the dock badge counts.
  std::shared_ptr<FilesWaitingForReview> waiting() const { return waiting_; }
  // Brings the review window forward with whatever waits in it (once the
  // main window is on screen).
  void showReview();
  // Capturing the screen region and reviewing files, in the File menu, the
  // tray's menu and as the "capture-screen-metrics" and "review-files" actions.
  FeatureEntries entries();
  // The latest text of the screen capture, the review queue and the file
  // intake, in that order, those that have one; `changed` runs at each
  // change of one of them, for as long as the subscriptions live.
  std::vector<std::string> statusLines() const;
  std::vector<Subscription> followStatus(std::function<void()> changed);
  // Writes what waits for review and lets this copy's items go to the
  // next copy; part of quitting. What quitting then loses, as a
  // notification; none when nothing.
  std::optional<UserNotificationRequest> flush();

 private:
  void makeWindowsBesideMainWindow();
  void followPairing(bool paired);

  AppServices& services_;
  std::shared_ptr<LocalEvidenceCenter> evidence_;
  std::shared_ptr<ReviewWaitingCount> waiting_;
  std::shared_ptr<LocalFileIntake> fileIntake_;
  // What waits for review, kept across restarts; its file is read and
  // written from the first frame on.
  std::shared_ptr<EvidenceReviewStore> store_;
  EvidenceFileIntake files_;
  std::shared_ptr<ScreenCaptureCenter> screenCapture_;
  std::optional<Observable<std::optional<std::string>>> captureBlocked_;
};

}  // namespace bv
