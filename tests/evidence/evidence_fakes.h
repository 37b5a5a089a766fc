#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/concurrency/cancelled.h"
#include "evidence/local_evidence_center.h"
#include "evidence/local_file_error.h"
#include "evidence/screen_capture_center.h"
#include "support/eventually.h"
#include "support/manual_main_queue.h"

namespace bv::test {

class FakeEvidenceRunner final : public EvidenceRunner {
 public:
  std::vector<InputRequestItem> inputRequests(std::stop_token) override {
    std::unique_lock lock(mutex);
    // What the server had when it was asked.
    const auto list = targets;
    const int load = ++loads;
    changed.notify_all();
    if (load == heldLoad) changed.wait(lock, [&] { return !holding; });
    if (targetsFail) throw std::runtime_error("offline");
    return list;
  }
  void submit(const ReviewedLocalEvidence& evidence, const InputRequestItem& target, std::stop_token,
              const CommitNote& beforeCommit) override {
    std::lock_guard lock(mutex);
    submissions.push_back({evidence, target});
    // A failure before the commit: nothing left.
    if (failuresLeft > 0 && !failsAfterCommitLeft) {
      --failuresLeft;
      std::rethrow_exception(failure);
    }
    const std::string key = target.runId + ":metrics:step-" + std::to_string(submissions.size());
    if (beforeCommit) beforeCommit(target.runId, key);
    if (duringSubmit) duringSubmit();
    if (failuresLeft > 0) {
      // The commit reached the server, and the answer was lost.
      --failuresLeft;
      receipts.insert(key);
      std::rethrow_exception(failure);
    }
    receipts.insert(key);
  }
  bool receiptExists(const std::string& runId, const std::string& receiptKey, std::stop_token) override {
    std::lock_guard lock(mutex);
    lookups.push_back(runId + " " + receiptKey);
    if (lookupsFail) throw std::runtime_error("Couldn't reach the server");
    return receipts.contains(receiptKey) && !receiptsLost;
  }

  std::mutex mutex;
  std::vector<InputRequestItem> targets;
  bool targetsFail = false;
  // The load with this number waits while `holding`.
  int loads = 0;
  int heldLoad = 0;
  bool holding = false;
  std::condition_variable changed;
  int failuresLeft = 0;
  // Runs as the server takes each submission.
  std::function<void()> duringSubmit;
  // The failures come once the commit left (it landed; its answer was lost).
  bool failsAfterCommitLeft = false;
  // The receipts the server keeps, by key; the receipt lookups asked.
  std::set<std::string> receipts;
  std::vector<std::string> lookups;
  bool lookupsFail = false;
  // The server kept none of them (the commit never arrived).
  bool receiptsLost = false;
  // What each of those failures throws.
  std::exception_ptr failure = std::make_exception_ptr(std::runtime_error("The server is unavailable"));
  std::vector<std::pair<ReviewedLocalEvidence, InputRequestItem>> submissions;
};

class FakeOwner final : public OwnerConfirming {
 public:
  bool verify(std::string_view reason, std::stop_token) const override {
    std::lock_guard lock(mutex);
    reasons.emplace_back(reason);
    if (fails) throw std::runtime_error("the prompt could not be shown");
    return answer;
  }
  mutable std::mutex mutex;
  bool answer = true;
  // The prompt itself fails, as no answer would say.
  bool fails = false;
  mutable std::vector<std::string> reasons;
};

struct WindowLog {
  int made = 0;
  int shown = 0;
  // Shown without the focus: it came back by itself.
  int shownQuietly = 0;
  // Shown for a file handed in elsewhere, without the keyboard.
  int shownForWorkElsewhere = 0;
  int closed = 0;
  // The window is the active one.
  bool active = false;
};

class FakeReviewWindow final : public EvidenceReviewWindow {
 public:
  explicit FakeReviewWindow(WindowLog& log) : log_(log) { ++log_.made; }
  void show() override { ++log_.shown; }
  void showWithoutFocus() override { ++log_.shownQuietly; }
  void showForWorkElsewhere() override { ++log_.shownForWorkElsewhere; }
  void close() override { ++log_.closed; }
  bool isActive() const override { return log_.active; }

 private:
  WindowLog& log_;
};

// The files in `folder` whose names say they were moved aside as unreadable.
inline std::vector<std::filesystem::path> movedAsideFiles(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().find(".unreadable-") != std::string::npos) out.push_back(entry.path());
  }
  return out;
}

// The source names of the items waiting for review, in order.
inline std::vector<std::string> queuedNames(LocalEvidenceCenter& center) {
  std::vector<std::string> out;
  for (const auto& item : center.queue().get()) out.push_back(item.sourceName);
  return out;
}

// The id of the item the review shows, as its buttons carry it; empty when none.
inline std::string shownId(LocalEvidenceCenter& center) {
  const auto presented = center.presented().get();
  return presented ? presented->id : std::string();
}

// Whether a window of the app is shown, and the notifications sent.
class FakeNotifier final : public OutcomeNotifying {
 public:
  bool appWindowShown() override { return windowShown; }
  void notify(const std::string& text) override { sent.push_back(text); }

  bool windowShown = false;
  std::vector<std::string> sent;
};

// The desktop's side of a screen capture: the picker's callbacks are kept
// for the test to call, and the screenshot waits while `holding`, as a
// capture waits for a window to draw itself.
class FakeScreenPlatform final : public ScreenCapturePlatform {
 public:
  std::optional<std::string> unavailableReason() override { return unavailable; }
  bool picksTarget() const override { return picks; }
  void presentPicker(PickerCallbacks c) override {
    ++pickers;
    callbacks = std::move(c);
  }
  CaptureJob capture(const ScreenTarget&) override {
    return [this](std::stop_token stop) {
      std::unique_lock lock(mutex);
      ++started;
      changed.notify_all();
      if (!changed.wait(lock, stop, [&] { return !holding; })) {
        stopped = true;
        throw Cancelled{};
      }
      if (captureFails) throw LocalFileError::unreadable("screen capture", "the window is gone");
      return RGBImage{2, 1, std::vector<std::uint8_t>(6, 255)};
    };
  }
  void release() {
    std::lock_guard lock(mutex);
    holding = false;
    changed.notify_all();
  }
  int startedCaptures() {
    std::lock_guard lock(mutex);
    return started;
  }

  std::optional<std::string> unavailable;
  // False: a desktop that takes the whole screen without a picker.
  bool picks = true;
  int pickers = 0;
  PickerCallbacks callbacks;
  std::mutex mutex;
  std::condition_variable_any changed;
  bool captureFails = false;
  bool holding = false;
  int started = 0;
  // A capture that waited saw a stop.
  bool stopped = false;
};

}  // namespace bv::test
