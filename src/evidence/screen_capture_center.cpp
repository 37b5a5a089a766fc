#include "evidence/screen_capture_center.h"

#include "core/concurrency/cancelled.h"
#include "core/concurrency/main_thread.h"
#include "core/concurrency/run_then_deliver.h"
#include "core/errors/failure_text.h"
#include "core/log/log.h"
#include "evidence/local_evidence_parser.h"

namespace bv {

std::shared_ptr<ScreenCaptureCenter> ScreenCaptureCenter::create(MainQueue& queue, ScreenCapturePlatform& platform,
                                                                 Recognizer recognizer,
                                                                 std::shared_ptr<LocalEvidenceCenter> center) {
  return std::shared_ptr<ScreenCaptureCenter>(
      new ScreenCaptureCenter(queue, platform, std::move(recognizer), std::move(center)));
}

ScreenCaptureCenter::ScreenCaptureCenter(MainQueue& queue, ScreenCapturePlatform& platform, Recognizer recognizer,
                                         std::shared_ptr<LocalEvidenceCenter> center)
    : queue_(queue),
      platform_(platform),
      recognizer_(std::move(recognizer)),
      center_(std::move(center)),
      status_(queue, std::nullopt) {}

void ScreenCaptureCenter::begin() {
  assertOnMainThread();
  status_.set(std::nullopt);
  if (auto reason = platform_.unavailableReason()) {
    status_.set(*reason);
    return;
  }
  if (picking_) return;
  picking_ = true;
  const auto weak = weak_from_this();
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
          [weak](std::string reason) {
            auto self = weak.lock();
            if (!self) return;
            log::warning(log::domain::evidence, "the screen picker could not open: " + reason);
            self->status_.set("Couldn't open the content picker: " + reason);
            self->picking_ = false;
          },
  });
  status_.set(screen_capture_texts::kPick);
}

void ScreenCaptureCenter::didPick(const ScreenTarget& target) {
  picking_ = false;
  status_.set(screen_capture_texts::kReading);
  RGBImage image;
  try {
    image = platform_.capture(target);
  } catch (const Cancelled&) {
    throw;
  } catch (...) {
    const std::string failure = currentFailureText();
    log::warning(log::domain::evidence, "a screen capture failed: " + failure + "; nothing was queued for review");
    status_.set("Screen capture failed: " + failure);
    return;
  }
  // Each reading enqueues its own item; a new pick may start meanwhile.
  runThenDeliver(
      OffMainThread{work_, queue_, log::domain::evidence}, weak_from_this(), "text recognition of a screen capture",
      [recognizer = recognizer_, image = std::move(image)](std::stop_token stop) { return recognizer(image, stop); },
      [](ScreenCaptureCenter& self, Outcome<std::vector<std::string>> lines) {
        // A failure is shown on the status line; nothing is queued.
        if (!lines.ok()) {
          self.status_.set("Screen capture failed: " + lines.error());
          return;
        }
        self.read(std::move(lines.value()));
      });
}

void ScreenCaptureCenter::read(std::vector<std::string> lines) {
  auto rows = LocalEvidenceParser::fieldsFromLines(lines, center_->decimalMark());
  if (rows.empty()) {
    status_.set(screen_capture_texts::kNothingFound);
    return;
  }
  center_->enqueue(
      LocalEvidenceItem::make(LocalEvidenceSourceKind::screen, std::string(kScreenRegionSourceName), std::move(rows)));
  status_.set(std::nullopt);
}

}  // namespace bv
