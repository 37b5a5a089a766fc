#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/concurrency/clock.h"
#include "core/concurrency/main_queue.h"
#include "core/concurrency/observable.h"
#include "core/concurrency/serial_queue.h"
#include "core/json/node.h"
#include "core/json/value.h"
#include "evidence/local_evidence_item.h"

namespace bv {

// One item waiting for review as it is kept across restarts: the rows as
// the user last edited them, and the note the list of files shows beside it
// ("Only the first 500 of 812 rows …", the rows that stayed behind).
struct WaitingEvidence {
  LocalEvidenceItem item;
  std::string note;
  bool operator==(const WaitingEvidence&) const = default;
};

json::Value encode(const WaitingEvidence& waiting);
// Throws json::DecodeError naming the failing member.
WaitingEvidence decodeWaitingEvidence(const json::Node& node);

// The evidence waiting for review, kept in one owner-only JSON file so that
// nothing waiting is lost on quit: read once at start, rewritten after every
// change on a serial queue of its own (only the newest list is written when
// several wait), and flushed by the quit steps. A file that cannot be read is
// moved aside, never overwritten.
class EvidenceReviewStore {
 public:
  static constexpr const char* kFileName = "evidence-waiting-for-review.json";
  // A larger file is not one this app wrote; it is moved aside unread. The
  // reader's answers are bounded far below it (500 rows of short lines).
  static constexpr std::uintmax_t kMaxFileBytes = 64ull * 1024 * 1024;

  // $XDG_DATA_HOME/Brivanta/evidence-waiting-for-review.json.
  static std::filesystem::path defaultFile();

  EvidenceReviewStore(MainQueue& queue, std::filesystem::path file, Clock& clock = systemClock());
  EvidenceReviewStore(const EvidenceReviewStore&) = delete;
  EvidenceReviewStore& operator=(const EvidenceReviewStore&) = delete;

  struct Loaded {
    std::vector<WaitingEvidence> items;
    // What could not be read and where it was put, for the user.
    std::optional<std::string> movedAside;
  };
  // Reads the file. Blocking: never on the main thread. Never throws but
  // for a stop.
  Loaded load();
  // Writes `items` soon, off the main thread.
  void save(std::vector<WaitingEvidence> items);
  // Returns once the last list handed to save is in the file.
  void flush() { writes_.flush(); }
  // Why the last write failed, for the user; none after one that worked.
  Observable<std::optional<std::string>>& writeFailure() { return writeFailure_; }
  const std::filesystem::path& file() const { return file_; }

 private:
  void write();

  std::filesystem::path file_;
  Clock& clock_;
  Observable<std::optional<std::string>> writeFailure_;
  std::mutex mutex_;
  // The newest list not written yet.
  std::optional<std::vector<WaitingEvidence>> pending_;
  // Last: its jobs use everything above.
  SerialQueue writes_;
};

}  // namespace bv
