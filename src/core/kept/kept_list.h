#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/concurrency/clock.h"
#include "core/concurrency/main_queue.h"
#include "core/concurrency/observable.h"
#include "core/concurrency/serial_queue.h"
#include "core/json/value.h"
#include "core/kept/kept_lock.h"

namespace bv {

// What a kept list is to the user, in its own words.
struct KeptListWords {
  // "the quick capture outbox"
  std::string name;
  // One and several of its items: "quick capture", "quick captures".
  std::string one;
  std::string many;
};

// One item of a kept list: its key, and the name the user knows it by (a
// capture's text, a file's name).
struct KeptItem {
  std::string key;
  std::string name;
  bool operator==(const KeptItem&) const = default;
};

// What quitting now leaves unlike the list the user sees, named: the items
// added that the file has not taken (lost), the items removed that the file
// still holds (back at the next start), and the items the file holds in an
// older form (back at the next start without the changes made since).
struct KeptUnsaved {
  std::vector<std::string> lost;
  std::vector<std::string> back;
  std::vector<std::string> edited = {};
  bool empty() const { return lost.empty() && back.empty() && edited.empty(); }
  bool operator==(const KeptUnsaved&) const = default;
};

// Something unusable a kept list moved aside, and where it went.
struct KeptMovedAside {
  std::filesystem::path what;
  std::filesystem::path aside;
};

// How one kept list reads and writes its file.
struct KeptListFormat {
  std::string_view domain;
  // The name of the thread its writes run on (see thread_name.h).
  std::string threadName;
  KeptListWords words;
  // A larger file is not one this app wrote: it is moved aside unread, and
  // a list that would write more fails its write.
  std::uintmax_t maxBytes = 0;
  // The list of the file's bytes. Elements it refuses but the others need
  // not go with go to `refused` (kept in the refused file beside it).
  // Throws when the file is not a list this app wrote: it is moved aside.
  std::function<json::Array(std::string_view bytes, std::vector<json::Value>& refused)> read;
  std::function<std::string(const json::Array& list)> write;
  // Puts the bytes in the file in one step; writeFileAtomically when none
  // (tests give a disk that refuses).
  using Save = std::function<void(const std::filesystem::path& file, std::string_view bytes)>;
  Save save;
  // Runs under the file's lock before each read; may throw. Its answer, when
  // there is one, is something it moved aside, for the user.
  std::function<std::optional<KeptMovedAside>(std::stop_token)> locked;
  // The item an element of the list is; none for one the user does not see.
  std::function<std::optional<KeptItem>(const json::Value& element)> item;
};

// One change of a kept list, applied to the file's list as it stands.
struct KeptChange {
  std::function<void(json::Array& list)> apply;
};

// The one road of every list the app keeps on disk (the quick capture
// outbox, the evidence waiting for review): files the running copies of the
// app share, each change applied under the file's lock to the list the file
// holds at that moment, so no copy loses what another wrote.
//
// - Changes are queued in order on a serial queue of the list's own; those
//   queued before start() (before the app's first frame) wait for it and are
//   kept like any other.
// - A change the file did not take (the disk full or read-only, another copy
//   holding the lock longer than the wait) stays in memory, is shown, and is
//   tried again on its own after a wait that doubles from kFirstRetrySeconds
//   to kLastRetrySeconds, with the next change, and at quit; what quitting
//   would still leave unlike the shown list is unsaved(), which the quit
//   steps name to the user. A removal counts like any other change.
// - A change an action depends on is written before the action
//   (changeBeforeAction): refused, it is not kept, and the action waits.
// - A file that is not one this app wrote, its lock file or anything the
//   list's `locked` step finds unusable is moved aside once, the user is
//   told where, and the list goes on from what this copy last knew, which
//   is written back in its place at once. A file gone from its place once
//   this copy has seen it is no empty list either: what this copy knew is
//   written back. Entries the list's `read` refuses go to the refused file
//   by themselves, and the others load.
class KeptList {
 public:
  static constexpr double kFirstRetrySeconds = 2;
  static constexpr double kLastRetrySeconds = 60;

  // `listed` runs on the list's queue after every read and write, with the
  // file's list and the changes it has not taken applied.
  KeptList(MainQueue& queue, std::filesystem::path file, KeptListFormat format,
           std::function<void(const json::Array& list)> listed, Clock& clock, double lockWaitSeconds,
           SerialQueue::Start start);
  // Cancels the retry; what is queued is still tried.
  ~KeptList();
  KeptList(const KeptList&) = delete;
  KeptList& operator=(const KeptList&) = delete;

  const std::filesystem::path& file() const { return file_; }
  // Starts a list made to start later; main thread.
  void start() { writes_.start(); }
  // Queues `change`; from any thread.
  void change(KeptChange change);
  // Queues the change `make` makes on the list's queue, in order, from the
  // list as this copy shows it then (the changes queued before applied).
  void change(std::function<KeptChange(const json::Array& shown)> make);
  // Applies `change` to the file now, with what waits to be saved, and
  // returns once it is in the file; the failure when it is not, and then
  // the change is dropped (what waited stays, as after any refused write).
  // Blocking: never on the main thread.
  std::exception_ptr changeBeforeAction(KeptChange change);
  // Reads the file again (with the changes it has not taken); queued.
  void refresh();
  // Runs `job` on the list's queue under the file's lock with the file's
  // list (what this copy knew when the file was unreadable); the list is
  // written when `job` says so. Blocking: returns once done. Throws what the
  // lock or the write threw.
  void withList(const std::function<bool(json::Array& list)>& job);
  // Tries once more what the file has not taken, and returns once every
  // change queued before was tried. Part of quitting.
  void flush();
  // Runs `job` on the list's queue, after what is queued; returns once done.
  void withQueue(const std::function<void()>& job);
  // What the file has not taken, by the items' names in the list's order:
  // the shown list against the file's as last read or written.
  KeptUnsaved unsaved() const;

  // Why the last write failed, for the user; none after one that worked.
  Observable<std::optional<std::string>>& writeFailure() { return writeFailure_; }
  // What the list found unusable and where it keeps it, for the user. It
  // stays for the rest of the session.
  Observable<std::optional<std::string>>& movedAside() { return movedAside_; }

 private:
  // Under the lock: the file's list; what this copy knew when the file was
  // unreadable (moved aside) or gone, and then rewrite_ is set.
  json::Array readFile();
  void setAside(const std::string& problem);
  void keepRefused(const std::vector<json::Value>& refused);
  std::unique_ptr<KeptFileLock> lock(std::stop_token stop);
  void enqueue(std::function<KeptChange(const json::Array&)> make, bool needsShown);
  void commit(std::stop_token stop);
  // Writes the file's list with `changes` applied, under its lock. Throws.
  void writeChanges(std::stop_token stop, const std::vector<KeptChange>& changes);
  // The first `count` changes waiting are in the file.
  void saved(std::size_t count);
  // A write of what waited was refused: said, logged once, retried.
  void refused(const std::exception& error);
  // known_ with the changes the file has not taken.
  json::Array shownList() const;
  void writeList(const json::Array& list);
  void scheduleRetry();
  void show();

  MainQueue& queue_;
  const std::filesystem::path file_;
  const KeptListFormat format_;
  const std::function<void(const json::Array&)> listed_;
  Clock& clock_;
  const double lockWait_;
  Observable<std::optional<std::string>> writeFailure_;
  Observable<std::optional<std::string>> movedAside_;
  // Only touched on the queue: the list as last read or written; whether
  // a file stood there then; whether the file must be written again with
  // known_ because it stands in for one unreadable or gone.
  json::Array known_;
  bool seen_ = false;
  bool rewrite_ = false;
  // Guarded: the changes the file has not taken, in order; the retry and
  // its next wait.
  mutable std::mutex mutex_;
  std::vector<KeptChange> pending_;
  KeptUnsaved unsaved_;
  // Change jobs queued and not run yet: the last of a run writes them all.
  int queuedChanges_ = 0;
  // Only touched on the queue: the last write failed (logged once), and why.
  bool failing_ = false;
  std::string failureWords_;
  std::shared_ptr<MainQueueHandle> retry_;
  double retryWait_ = kFirstRetrySeconds;
  bool retryScheduled_ = false;
  bool closing_ = false;
  // Last: its jobs use everything above.
  SerialQueue writes_;
};

namespace kept_texts {
// What quitting now leaves unlike the list shown: "2 quick captures
// couldn’t be saved to disk and are lost when Brivanta quits: “a”, “b”.",
// "The edits of “d” couldn’t be saved to disk and are lost when Brivanta
// quits; it comes back without them." and "1 quick capture couldn’t be
// removed from disk and will be back when Brivanta starts again: “c”."
// None when nothing is.
std::optional<std::string> lostAtQuit(const KeptListWords& words, const KeptUnsaved& unsaved);
// "“a”, “b”, “c” and 2 more": the first few names, each cut to a line.
std::string namedFew(const std::vector<std::string>& names);
}  // namespace kept_texts

}  // namespace bv
