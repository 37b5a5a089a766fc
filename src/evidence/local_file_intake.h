#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/concurrency/main_queue.h"
#include "core/concurrency/observable.h"
#include "core/concurrency/owned_threads.h"
#include "evidence/local_evidence_center.h"

namespace bv {

// Turns files handed to the app (opened with it, dropped on the quick-capture
// panel) into items for the review queue. Each file is read on a worker
// thread of its own; the latest event of any file is the status. Main thread.
class LocalFileIntake : public std::enable_shared_from_this<LocalFileIntake> {
 public:
  // The most rows of one file put up for review: a capture carries at most
  // 24 metrics, and an editor of a million rows would stall the window.
  static constexpr std::size_t kMaxReviewRows = 500;

  // Reads one file: an item, none for a kind that is not taken, or a
  // LocalFileError. Blocking.
  using Reader = std::function<std::optional<LocalEvidenceItem>(const std::filesystem::path&, std::stop_token)>;

  static std::shared_ptr<LocalFileIntake> create(MainQueue& queue, std::shared_ptr<LocalEvidenceCenter> center,
                                                 Reader reader);

  Observable<std::optional<std::string>>& status() { return status_; }

  // Accepts the files for review, in order; returns at once.
  void enqueue(const std::vector<std::filesystem::path>& files);

 private:
  LocalFileIntake(MainQueue& queue, std::shared_ptr<LocalEvidenceCenter> center, Reader reader);
  void finished(const std::string& name, std::optional<LocalEvidenceItem> item, std::optional<std::string> failure);

  MainQueue& queue_;
  std::shared_ptr<LocalEvidenceCenter> center_;
  Reader reader_;
  Observable<std::optional<std::string>> status_;
  OwnedThreads work_;
};

// A file's name as a status line shows it: control characters become U+FFFD.
std::string displayFileName(const std::filesystem::path& file);

}  // namespace bv
