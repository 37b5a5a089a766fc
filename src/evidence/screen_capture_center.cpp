#include "evidence/screen_capture_center.h"

#include "core/concurrency/cancelled.h"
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
      status_(queue, std::nullopt),
      work_(log::domain::evidence, "reading a screen capture") {}

void ScreenCaptureCenter::begin() {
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
  work_.start([weak = weak_from_this(), recognizer = recognizer_, &queue = queue_,
               image = std::move(image)](std::stop_token stop) {
    std::optional<std::vector<std::string>> lines;
    std::string failure;
    try {
      lines = recognizer(image, stop);
    } catch (const Cancelled&) {
      throw;
    } catch (...) {
      failure = currentFailureText();
      log::warning(log::domain::evidence, "text recognition of a screen capture failed: " + failure +
                                              "; the status line shows it and nothing is queued");
    }
    queue.post([weak, lines = std::move(lines), failure] {
      auto self = weak.lock();
      if (!self) return;
      if (!lines) {
        self->status_.set("Screen capture failed: " + failure);
      } else {
        self->read(*lines);
      }
    });
  });
}

void ScreenCaptureCenter::read(std::vector<std::string> lines) {
  auto rows = LocalEvidenceParser::fieldsFromLines(lines);
  if (rows.empty()) {
    status_.set(screen_capture_texts::kNothingFound);
    return;
  }
  center_->enqueue(
      LocalEvidenceItem::make(LocalEvidenceSourceKind::screen, std::string(kScreenRegionSourceName), std::move(rows)));
  status_.set(std::nullopt);
}

}  // namespace bv
