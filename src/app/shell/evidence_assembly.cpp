#include "app/shell/evidence_assembly.h"

#include <utility>

#include "app/shell/lost_at_quit.h"
#include "evidence/evidence_file_reading.h"
#include "evidence/runner_evidence_runner.h"
#include "evidence/screen_capture_availability.h"
#include "evidence/views/evidence_review_window.h"
#include "evidence/views/screen_target_picker_window.h"
#include "platform/linux/polkit/device_auth.h"

namespace bv {

std::unique_ptr<ScreenTargetChooser> screenTargetPicker(std::function<GtkWindow*()> parent) {
  return std::make_unique<ScreenTargetPickerWindow>(std::move(parent));
}

EvidenceAssembly::EvidenceAssembly(AppServices& services, std::shared_ptr<OutcomeNotifying> notices)
    : services_(services) {
  evidence_ = LocalEvidenceCenter::create(services.queue, services.defaults, std::make_shared<DeviceAuth>());
  evidence_->setNotifier(std::move(notices));
  waiting_ = std::make_shared<ReviewWaitingCount>(*evidence_);
  // Untrusted files and screen images are decoded only in the reader program.
  EvidenceReading reading = evidenceReading(shippedEvidenceReader());
  fileIntake_ = LocalFileIntake::create(services.queue, evidence_, std::move(reading.readFile));
  files_.intake = fileIntake_;
  screenCapture_ = ScreenCaptureCenter::create(services.queue, services.desktop.screenCapture(),
                                               std::move(reading.recognizeScreenText), evidence_);
  screenCapture_->checkAvailability();
  captureBlocked_.emplace(screenCaptureAvailability(screenCapture_->unavailable(), services.runner->isPaired()));
  // What waited for review when the app last quit comes back after the
  // first frame (the review says its list is loading meanwhile); what is
  // handed in before is kept with it.
  store_ = std::make_shared<EvidenceReviewStore>(services.queue, EvidenceReviewStore::defaultFile(), systemClock(),
                                                 KeptFileLock::kWaitSeconds, SerialQueue::Start::later);
  evidence_->keepIn(store_);
  services.starts.at(StartPoint::firstFrame, [this] {
    store_->start();
    evidence_->restore(store_);
  });
  services.starts.at(StartPoint::mainWindowShown, [this] { makeWindowsBesideMainWindow(); });
  services.starts.onPairing([this](bool paired) { followPairing(paired); });
  evidence_->followServer(services.serverAnswers);
}

void EvidenceAssembly::makeWindowsBesideMainWindow() {
  // Transient for the main window, which is mapped first: a Wayland
  // compositor then floats it beside that window, and the window manager
  // keeps it above that window when the capture sheet is used.
  evidence_->setWindowFactory([this](LocalEvidenceCenter& center) {
    auto window = std::make_unique<GtkEvidenceReviewWindow>(
        center, UnaskedShowing{.quietly = services_.desktop.showWithoutFocus(),
                               .forWorkElsewhere = services_.desktop.showForWorkElsewhere(),
                               .focusesWhatMaps = services_.desktop.focusesWhatMaps()});
    if (Gtk::Window* main = services_.mainWindow()) window->set_transient_for(*main);
    services_.adopt(*window);
    return window;
  });
}

void EvidenceAssembly::followPairing(bool paired) {
  // The runs waiting for evidence are the server's; unpaired there are none,
  // and a confirmation says why.
  evidence_->setRunner(paired ? std::make_shared<RunnerEvidenceRunner>(services_.runner) : nullptr);
  evidence_->setWaitingRunsAvailable(paired);
}

std::optional<UserNotificationRequest> EvidenceAssembly::flush() {
  store_->close();
  // A file or capture still being read has no item in the file yet: it goes.
  std::vector<std::string> unread;
  for (const FileOutcome& entry : evidence_->outcomes().entries().get()) {
    if (entry.state == FileOutcome::State::waiting || entry.state == FileOutcome::State::reading) {
      unread.push_back(entry.name);
    }
  }
  return lostAtQuitNotification(EvidenceReviewStore::words(), store_->unsaved(), "evidence-unsaved", std::nullopt,
                                unread);
}

void EvidenceAssembly::showReview() {
  services_.starts.at(StartPoint::mainWindowShown, [this] { evidence_->showWindow(); });
}

FeatureEntries evidenceEntries(Observable<std::optional<std::string>>& observed, std::function<void()> capture,
                               std::function<void()> review) {
  const auto blocked = [&observed] { return observed.get(); };
  FeatureEntries out;
  out.menu.captureScreenRegion = capture;
  out.menu.screenCaptureUnavailable = blocked;
  out.menu.followCaptureUnavailable = [&observed](std::function<void()> changed) {
    return observed.subscribe([changed = std::move(changed)](const std::optional<std::string>&) { changed(); });
  };
  out.menu.reviewFiles = review;
  out.actions = {{.name = std::string(kCaptureScreenMetricsAction), .run = capture, .unavailable = blocked},
                 {.name = std::string(kReviewFilesAction), .run = review}};
  using Kind = DockMenuItem::Kind;
  out.trayItems = {[blocked, capture] {
                     const auto why = blocked();
                     return DockMenuItem{Kind::action, "Capture Screen", !why, capture, why.value_or("")};
                   },
                   [review] {
                     return DockMenuItem{Kind::action, "Review Files…", true, review};
                   }};
  return out;
}

FeatureEntries EvidenceAssembly::entries() {
  return evidenceEntries(
      *captureBlocked_, [this] { beginScreenCapture(); }, [this] { showReview(); });
}

std::vector<std::string> EvidenceAssembly::statusLines() const {
  std::vector<std::string> lines;
  for (const auto& status : {screenCapture_->status().get(), evidence_->status().get(), fileIntake_->status().get()}) {
    if (status) lines.push_back(*status);
  }
  return lines;
}

std::vector<Subscription> EvidenceAssembly::followStatus(std::function<void()> changed) {
  const auto follow = [changed](const auto&) { changed(); };
  std::vector<Subscription> subscriptions;
  subscriptions.push_back(screenCapture_->status().subscribe(follow));
  subscriptions.push_back(evidence_->status().subscribe(follow));
  subscriptions.push_back(fileIntake_->status().subscribe(follow));
  return subscriptions;
}

}  // namespace bv
