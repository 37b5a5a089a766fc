/*
 * Runs one screen capture from the pick to an item for review. begin() checks the platform, opens
 * its picker and sets the status. The picker's callback reaches didPick(), which runs the
 * platform's capture job on the worker. recognize() lists the shot with the evidence center and
 * runs the recognizer and line parser on the worker. read() then queues the rows or reports that
 * none were found. Each step after begin() is reached through callbacks holding only a weak
 * pointer, so results that arrive after the center is gone are dropped. Every failure goes through
 * failed(), which sets the status and marks the capture's entry.
 */
#include "evidence/screen_capture_center.h"

#include "core/concurrency/main_thread.h"
#include "core/concurrency/run_then_deliver.h"
#include "core/log/log.h"
#include "evidence/local_evidence_parser.h"

namespace bv {

std::shared_ptr<ScreenCaptureCenter> ScreenCaptureCenter::create(MainQueue& queue, ScreenCapturePlatform& platform,
                                                                 Recognizer recognizer,
                                                                 std::shared_ptr<LocalEvidenceCenter> center) {
  // The constructor is private so that every center is owned by a shared_ptr; without one,
  // weak_from_this() in the callbacks would find no owner and drop every result.
  return std::shared_ptr<ScreenCaptureCenter>(
      new ScreenCaptureCenter(queue, platform, std::move(recognizer), std::move(center)));
}

ScreenCaptureCenter::ScreenCaptureCenter(MainQueue& queue, ScreenCapturePlatform& platform, Recognizer recognizer,
                                         std::shared_ptr<LocalEvidenceCenter> center)
    : queue_(queue),
      platform_(platform),
      recognizer_(std::move(recognizer)),
      center_(std::move(center)),
      status_(queue, std::nullopt),
      unavailable_(queue, platform.unavailableReason()) {}

void ScreenCaptureCenter::checkAvailability() {
  assertOnMainThread();
  // The answer may come after this center is destroyed; the weak pointer turns it into a no-op
  // then.
  platform_.checkAvailability([weak = weak_from_this()](std::optional<std::string> reason) {
    if (auto self = weak.lock()) self->unavailable_.set(std::move(reason));
  });
}

void ScreenCaptureCenter::begin() {
  assertOnMainThread();
  // Each begin() clears the last capture's status first, including a pick still under way, which
  // then stops below.
  status_.set(std::nullopt);
  // When the platform reports a reason, that reason is published and listed as a failed entry, and
  // no picker opens.
  if (auto reason = platform_.unavailableReason()) {
    unavailable_.set(reason);
    failed(std::nullopt, *reason);
    return;
  }
  if (picking_) return;
  picking_ = true;
  const auto weak = weak_from_this();
  // Read before the picker opens and copied into the failure callback, which chooses between the
  // picker's message and the whole-screen screenshot's message.
  const bool picks = platform_.picksTarget();
  platform_.presentPicker({
      .picked =
          [weak](ScreenTarget target) {
            if (auto self = weak.lock()) self->didPick(target);
          },
      .cancelled =
          [weak] {
            if (auto self = weak.lock()) self->picking_ = false;
          },
      .failed =
          [weak, picks](std::string reason) {
            auto self = weak.lock();
            if (!self) return;
            log::warning(log::domain::evidence,
                         (picks ? "the screen picker could not open: " : "the screenshot was not taken: ") + reason);
            self->picking_ = false;
            using namespace screen_capture_texts;
            self->failed(std::nullopt, (picks ? kPickerFailed : kScreenshotFailed) + reason);
          },
      .declined =
          [weak](std::string why) {
            auto self = weak.lock();
            if (!self) return;
            log::info(log::domain::evidence, "the desktop's screenshot was not taken: " + why);
            self->picking_ = false;
            self->failed(std::nullopt, why);
          },
  });
  // The header states that the picker's one callback runs later, so a failure's or pick's status
  // replaces this one.
  status_.set(picks ? screen_capture_texts::kPick : screen_capture_texts::kTakingScreen);
}

void ScreenCaptureCenter::failed(std::optional<std::uint64_t> entry, const std::string& why) {
  status_.set(why);
  // Listed without bringing the window up: the failure does that.
  if (!entry) {
    // A failure before the shot was handed in has no entry yet; a new one is added in the reading
    // state so that outcomeFailed() has something to mark.
    entry = center_->outcomes().add(FileOutcome::Source::screen, std::string(kScreenRegionSourceName),
                                    FileOutcome::State::reading);
  }
  center_->outcomeFailed(*entry, why);
}

void ScreenCaptureCenter::didPick(const ScreenTarget& target) {
  // The picked callback is the one that ends the picker, so it clears the flag that blocks a
  // second begin().
  picking_ = false;
  status_.set(screen_capture_texts::kReading);
  // The main loop runs on while the job waits for a window to draw itself:
  // a window of this app draws then too.
  runThenDeliver(OffMainThread{work_, queue_, log::domain::evidence}, weak_from_this(), "a screen capture",
                 platform_.capture(target), [](ScreenCaptureCenter& self, Outcome<ScreenShot> image) {
                   // Runs before the outcome is checked, so what the platform set aside for the
                   // capture comes back even when the capture failed.
                   self.platform_.captureEnded();
                   if (!image.ok()) {
                     self.failed(std::nullopt, "Screen capture failed: " + image.error());
                     return;
                   }
                   self.recognize(std::move(image.value()));
                 });
}

void ScreenCaptureCenter::recognize(ScreenShot image) {
  // Listed once the screenshot is taken, so that the review window it
  // brings up is not in the picture.
  const std::uint64_t entry =
      center_->handIn(FileOutcome::Source::screen, std::string(kScreenRegionSourceName), FileOutcome::State::reading);
  // Each reading enqueues its own item; a new pick may start meanwhile.
  runThenDeliver(
      OffMainThread{work_, queue_, log::domain::evidence}, weak_from_this(), "text recognition of a screen capture",
      // The lines are parsed here too: a screen's text can be long.
      [recognizer = recognizer_, image = std::move(image), mark = center_->decimalMark()](std::stop_token stop) {
        return LocalEvidenceParser::fieldsFromLines(recognizer(image, stop), mark);
      },
      [entry](ScreenCaptureCenter& self, Outcome<std::vector<EvidenceField>> rows) {
        // A failure is the capture's entry; nothing is queued.
        if (!rows.ok()) {
          self.failed(entry, "Screen capture failed: " + rows.error());
          return;
        }
        self.read(entry, std::move(rows.value()));
      });
}

void ScreenCaptureCenter::read(std::uint64_t entry, std::vector<EvidenceField> rows) {
  // An empty result is a failure on the same entry, so the review window shows why no item came.
  if (rows.empty()) {
    failed(entry, screen_capture_texts::kNothingFound);
    return;
  }
  center_->outcomeRead(entry, LocalEvidenceItem::make(LocalEvidenceSourceKind::screen,
                                                      std::string(kScreenRegionSourceName), std::move(rows)));
  // Only a queued item clears the status; every other ending leaves a reason in it.
  status_.set(std::nullopt);
}

}  // namespace bv
