#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/concurrency/clock.h"
#include "core/concurrency/main_queue.h"
#include "core/concurrency/observable.h"
#include "core/concurrency/serial_queue.h"
#include "core/json/node.h"
#include "core/json/value.h"
#include "core/kept/kept_list.h"
#include "core/kept/kept_owner.h"
#include "evidence/local_evidence_item.h"

namespace bv {

// A send of an item, noted in the file before it leaves: to which weekly
// review, and when (an ISO 8601 time). An item that still carries it after
// a restart was sent, or was being sent when the app stopped. Once the
// commit that carries it is about to leave, its run and idempotency key are
// noted too: the server's receipt for that key says whether it arrived.
struct EvidenceSending {
  std::string inputRequestId;
  std::string runTitle;
  std::string at;
  std::optional<std::string> runId = std::nullopt;
  std::optional<std::string> receiptKey = std::nullopt;
  bool operator==(const EvidenceSending&) const = default;
};

// One item waiting for review as it is kept across restarts: the rows as
// the user last edited them, the note the list of files shows beside it
// ("Only the first 500 of 812 rows …", the rows that stayed behind), and
// its send when one was noted.
struct WaitingEvidence {
  LocalEvidenceItem item;
  std::string note;
  std::optional<EvidenceSending> sending = std::nullopt;
  bool operator==(const WaitingEvidence&) const = default;
};

json::Value encode(const WaitingEvidence& waiting);
// Throws json::DecodeError naming the failing member.
WaitingEvidence decodeWaitingEvidence(const json::Node& node);

// The evidence waiting for review, kept in one owner-only JSON file so that
// nothing waiting is lost on quit. It is a kept list (core/kept/kept_list.h):
// a change the file did not take is shown, tried again on its own and
// named at quit; what cannot be read is moved aside.
//
// Two running copies of the app (two sessions of one user) may share the
// file. Each item in it names the copy that shows it (a KeptOwner), which
// holds its owner lock for as long as it runs. At start, load() takes over
// the items whose owner no longer runs, or that name none, and leaves the
// others to the copy that shows them, so no file is shown, nor sent, by
// both; a file whose content already waits, in any copy, is kept once.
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
  // How the list names itself and its items to the user.
  static const KeptListWords& words();

  // `lockWaitSeconds` bounds the wait for another copy's lock on the file.
  // `later`: the file is read and written from start() on; what is put
  // before waits for it (flush starts it too). `save` writes the file's
  // bytes when given (tests give a disk that refuses).
  EvidenceReviewStore(MainQueue& queue, std::filesystem::path file, Clock& clock = systemClock(),
                      double lockWaitSeconds = KeptFileLock::kWaitSeconds,
                      SerialQueue::Start start = SerialQueue::Start::now, KeptListFormat::Save save = {});
  // close(): the next copy to start takes its items over.
  ~EvidenceReviewStore();
  EvidenceReviewStore(const EvidenceReviewStore&) = delete;
  EvidenceReviewStore& operator=(const EvidenceReviewStore&) = delete;

  struct Loaded {
    std::vector<WaitingEvidence> items;
    // Why the file could not be read or its items taken over, for the user.
    std::optional<std::string> movedAside;
    // Nothing was taken over (the disk refused the take-over, the lock was
    // held): loading again later may bring them.
    bool failed = false;
    // Failed after the file was read, with items in it this copy would
    // show: what the review says of them in place of "Nothing waiting".
    std::optional<std::string> waitingNotShown;
  };
  // Reads the file and takes over the items no running copy shows (see
  // above); they are this store's from now on, once the file says so. Lock
  // files of copies that ended are removed. Blocking: never on the main
  // thread. Never throws but for a stop.
  Loaded load();
  // Starts a store made to start later; main thread.
  void start() { kept_.start(); }
  // Keeps `item` (new, or in place of the one with its id), soon, off the
  // main thread.
  void put(WaitingEvidence item);
  // Keeps a file newly handed in, unless an item of the same content already
  // waits in the file, in this copy or another: then `alreadyWaiting` hears
  // its id on the main queue, and it is not kept.
  void putNew(WaitingEvidence item);
  void setAlreadyWaiting(std::function<void(const std::string& itemId)> heard) { alreadyWaiting_ = std::move(heard); }
  // Drops the item `id` from the file, soon.
  void remove(std::string id);
  // Notes in the file that the item `id` is being sent (`sending`), and returns once it
  // is there: the failure when the file did not take it (then nothing is
  // noted, and nothing may be sent). Kept with the item through later puts
  // until unmarked or removed. Blocking: never on the main thread.
  std::exception_ptr markSending(const std::string& id, const EvidenceSending& sending);
  // The note of a send to that weekly review, made now.
  EvidenceSending sendingNow(const std::string& inputRequestId, const std::string& runTitle) const;
  // Adds to the send noted for `id` the commit about to carry it (`runId`,
  // `receiptKey`), and returns once it is there: the failure when the file
  // did not take it (then the commit may not leave). Blocking.
  std::exception_ptr noteCommit(const std::string& id, const std::string& runId, const std::string& receiptKey);
  // The send of `id` failed: its note goes, soon, and `earlier` (a send
  // noted before the last quit) stands again when there was one.
  void unmark(const std::string& id, std::optional<EvidenceSending> earlier = std::nullopt);
  // Tries once more what the file has not taken, and returns once every
  // change handed in before is in the file (or failed).
  void flush();
  // Part of quitting: flush(), then this copy's items are the next copy's.
  void close();
  // The names of the items the file has not taken, and of those it still
  // holds though they were sent or discarded: what quitting now leaves
  // unlike the review. A file handed in again and turned away is neither.
  KeptUnsaved unsaved() const { return kept_.unsaved(); }
  // Why the last write failed, for the user; none after one that worked.
  Observable<std::optional<std::string>>& writeFailure() { return kept_.writeFailure(); }
  // What could not be used and where it is kept, for the user.
  Observable<std::optional<std::string>>& movedAside() { return kept_.movedAside(); }
  const std::filesystem::path& file() const { return kept_.file(); }
  // The id this store's items carry in the file.
  const std::string& ownerId() const { return owner_.id(); }

 private:
  void keep(WaitingEvidence item, bool once);

  MainQueue& queue_;
  Clock& clock_;
  // Only touched on the list's queue: this copy's claim, and the items it
  // did not keep because their content waited already.
  KeptOwner owner_;
  std::set<std::string> refused_;
  // The last load failed (logged once); loads run one at a time.
  std::atomic<bool> loadFailing_ = false;
  std::function<void(const std::string&)> alreadyWaiting_;
  // Last: its jobs use everything above.
  KeptList kept_;
};

namespace evidence_store_texts {
// Why what waited for review is not shown yet (`why`: the failure's words),
// until a later load takes it up.
std::string notTakenUp(const std::string& why);
// What the review shows in place of "Nothing waiting for review." while
// `files` and `captures` read from the kept file can't be taken up (`why`).
std::string waitingNotShown(std::size_t files, std::size_t captures, const std::string& why);
}  // namespace evidence_store_texts

}  // namespace bv
