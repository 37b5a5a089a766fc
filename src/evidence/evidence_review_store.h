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
#include "core/files/unique_fd.h"
#include "core/json/node.h"
#include "core/json/value.h"
#include "core/kept/kept_file.h"
#include "core/kept/kept_lock.h"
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
// nothing waiting is lost on quit. A file that cannot be read is moved
// aside, never overwritten.
//
// Two running copies of the app (two sessions of one user) may share the
// file. Each item in it names the copy that shows it: the owner, an id this
// store draws at random and proves alive by holding an exclusive flock on
// "<file>.owners/<id>.lock" for as long as it lives (the kernel lets the lock
// go when the process ends, however it ends). At start, load() takes over
// the items whose owner's lock can be taken (that copy no longer runs) or
// that name no owner, and leaves the others to the copy that shows them, so
// no file is shown, nor sent, by both. Every change is one item put or
// removed, applied under the file's lock to the list the file holds at that
// moment, so neither copy loses what the other wrote; changes queued
// together are written at once, and applying them costs the list's length
// once, not once per change. A change the file did not take is applied
// again with the next.
class EvidenceReviewStore {
 public:
  static constexpr const char* kFileName = "evidence-waiting-for-review.json";
  // A larger file is not one this app wrote; it is moved aside unread. The
  // reader's answers are bounded far below it (500 rows of short lines).
  static constexpr std::uintmax_t kMaxFileBytes = 64ull * 1024 * 1024;

  // $XDG_DATA_HOME/Brivanta/evidence-waiting-for-review.json.
  static std::filesystem::path defaultFile();
  // The folder of the owners' lock files beside `file`.
  static std::filesystem::path ownersFolder(const std::filesystem::path& file);

  // `lockWaitSeconds` bounds the wait for another copy's lock on the file.
  EvidenceReviewStore(MainQueue& queue, std::filesystem::path file, Clock& clock = systemClock(),
                      double lockWaitSeconds = KeptFileLock::kWaitSeconds);
  // Writes what is queued, then lets its items go: the next copy to start
  // takes them over.
  ~EvidenceReviewStore();
  EvidenceReviewStore(const EvidenceReviewStore&) = delete;
  EvidenceReviewStore& operator=(const EvidenceReviewStore&) = delete;

  struct Loaded {
    std::vector<WaitingEvidence> items;
    // What could not be read and where it was put, for the user.
    std::optional<std::string> movedAside;
  };
  // Reads the file and takes over the items no running copy shows (see
  // above); they are this store's from now on. Blocking: never on the main
  // thread. Never throws but for a stop.
  Loaded load();
  // Keeps `item` (new, or in place of the one with its id), soon, off the
  // main thread.
  void put(WaitingEvidence item);
  // Drops the item `id` from the file, soon.
  void remove(std::string id);
  // Tries once more what the file has not taken, and returns once every
  // change handed in before is in the file (or failed).
  void flush();
  // Why the last write failed, for the user; none after one that worked.
  Observable<std::optional<std::string>>& writeFailure() { return writeFailure_; }
  const std::filesystem::path& file() const { return file_; }
  // The id this store's items carry in the file.
  const std::string& ownerId() const { return ownerId_; }

 private:
  // One change: the item to keep, or none to drop the one with that id.
  struct Change {
    std::string id;
    std::optional<WaitingEvidence> item;
  };
  // The file's items as they stand, each with its owner; none when it could
  // not be read (and was moved aside; `movedAside` says where).
  std::optional<json::Array> readItems(std::optional<std::string>& movedAside);
  void writeItems(const json::Array& items);
  // Takes the owner's lock once; under the file's lock.
  void claimOwnerId();
  void queueChange(Change change);
  void commit(std::stop_token stop);
  // The file's items with this copy's own kept in place (or added back when
  // the file lost them) and the changes applied in order.
  void applyChanges(json::Array& items, const std::vector<Change>& changes) const;

  std::filesystem::path file_;
  Clock& clock_;
  const double lockWait_;
  const std::string ownerId_;
  Observable<std::optional<std::string>> writeFailure_;
  std::mutex mutex_;
  // The changes not written yet, in order.
  std::vector<Change> pending_;
  bool commitQueued_ = false;
  // Only touched on the queue: the owner's lock, and this store's items as
  // last written (they stand in for a file that could not be read back).
  UniqueFd ownerLock_;
  json::Array mine_;
  // Last: its jobs use everything above.
  SerialQueue writes_;
};

}  // namespace bv
