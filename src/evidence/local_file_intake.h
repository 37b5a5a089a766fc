#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/concurrency/background_work.h"
#include "core/concurrency/main_queue.h"
#include "core/concurrency/observable.h"
#include "evidence/evidence_file_reading.h"
#include "evidence/local_evidence_center.h"

namespace bv {

// Turns files handed to the app (opened with it, dropped on the quick-capture
// panel) into items for the review queue. Files wait in one queue, and at
// most a few are read at a time, each on a worker thread (which runs the
// reader program). Every file is listed in the review window with its state
// until the user dismisses it; the status sums the list up for the tray.
// Main thread.
class LocalFileIntake : public std::enable_shared_from_this<LocalFileIntake> {
 public:
  // The most files read at the same time: each reading is a reader process
  // that may take a core and its memory limit.
  static constexpr std::size_t kMaxConcurrentReads = 2;

  // Reads one file: an item (with the hash of the bytes read, empty when it
  // could not be taken), none for a kind that is not taken, or a
  // LocalFileError. Blocking; a stop ends it in bv::Cancelled.
  using Reader = std::function<std::optional<ReadEvidenceFile>(const std::filesystem::path&, std::stop_token)>;

  static std::shared_ptr<LocalFileIntake> create(MainQueue& queue, std::shared_ptr<LocalEvidenceCenter> center,
                                                 Reader reader);

  // The file being read, how many are, or what failed.
  Observable<std::optional<std::string>>& status() { return center_->outcomes().summary(); }

  // What became of the files handed in together, once each has an outcome.
  struct Tally {
    std::size_t queued = 0;
    // The same content was already waiting for review.
    std::size_t alreadyWaiting = 0;
    std::size_t refused = 0;
    bool operator==(const Tally&) const = default;
  };
  using Settled = std::function<void(const Tally&)>;

  // Accepts the files for review, in order; returns at once. `settled` runs
  // on the main thread once every one of them has an outcome. A file whose
  // content already waits for review is not queued again. `where`: where
  // the user handed them in, which says how the review shows.
  void enqueue(const std::vector<std::filesystem::path>& files, Settled settled = {},
               LocalEvidenceCenter::HandedIn where = LocalEvidenceCenter::HandedIn::here);
  // Files accepted and not read yet, the ones being read included.
  std::size_t pending() const { return waiting_.size() + reading_; }

 private:
  LocalFileIntake(MainQueue& queue, std::shared_ptr<LocalEvidenceCenter> center, Reader reader);
  // The files handed in together, until each has an outcome.
  struct Batch {
    Tally tally;
    std::size_t left = 0;
    Settled settled;
  };
  // A file accepted and its entry in the list.
  struct Pending {
    std::filesystem::path file;
    std::uint64_t entry = 0;
    std::shared_ptr<Batch> batch;
  };
  // What the reader made of a file (its item carries the content's hash).
  struct Read {
    std::optional<ReadEvidenceFile> file;
  };
  void startReads();
  void read(const Pending& file);
  void finished(const Pending& pending, Read read, std::optional<std::string> failure);

  MainQueue& queue_;
  std::shared_ptr<LocalEvidenceCenter> center_;
  Reader reader_;
  std::deque<Pending> waiting_;
  std::size_t reading_ = 0;
  // Last: stopped and joined before anything above goes.
  ThreadedBackgroundWork work_{"bv-file-intake"};
};

namespace intake_texts {
// "No metrics found in “x”."
std::string noMetrics(const std::string& name);
// "Can't review x — supported: …", with what to do for a workbook.
std::string unsupported(const std::filesystem::path& file);
}  // namespace intake_texts

// A file's name as a status line shows it: control characters become U+FFFD.
std::string displayFileName(const std::filesystem::path& file);

}  // namespace bv
