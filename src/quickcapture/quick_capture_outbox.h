#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/concurrency/clock.h"
#include "core/concurrency/main_queue.h"
#include "core/concurrency/observable.h"
#include "core/concurrency/serial_queue.h"
#include "core/json/value.h"
#include "core/kept/kept_file.h"
#include "core/kept/kept_lock.h"
#include "quickcapture/quick_capture_entry.h"

namespace bv {

// The local list of quick captures, newest first, kept in one JSON file that
// survives restarts. Nothing here uploads anything.
//
// The list itself lives on one serial queue, which loads the file first and
// then applies each change in order, so neither reading nor writing happens
// on the main thread. Another running copy of the app (a second session of
// the same user) may share the file: each change is applied to the file's
// list as it stands, re-read under a lock on the file, never to a list this
// copy read earlier, so neither copy loses the other's additions or brings
// back what the other removed. Every read that may change files (moving an
// unreadable one aside, keeping refused entries) happens under that lock too.
// The lock is waited for a few seconds at most: a change the file has not
// taken (a failed write, a lock another copy holds) stays in memory and is
// applied again at the next change, at a retry a little later, and at quit,
// which can ask what is still unsaved. `entries` follows the queue: it shows
// a change once the queue has applied it.
class QuickCaptureOutbox {
 public:
  static constexpr std::size_t kMaxEntries = 100;
  static constexpr std::size_t kMaxTextCharacters = 4000;
  // An entry's text, as the file writes it (escapes included), is at most
  // this long, whatever its characters are made of.
  static constexpr std::size_t kMaxTextBytes = kMaxTextCharacters * 64;
  // The longest workspace slug an entry of the file may carry.
  static constexpr std::size_t kMaxSlugBytes = 200;
  // A longer file is not an outbox this app wrote; it is moved aside. A
  // full outbox of the longest entries fits.
  static constexpr std::uintmax_t kMaxFileBytes = kMaxEntries * (kMaxTextBytes + 6 * kMaxSlugBytes + 512);
  static constexpr const char* kFileName = "quick-capture-outbox.json";

  // $XDG_DATA_HOME/Brivanta/quick-capture-outbox.json.
  static std::filesystem::path defaultFileURL();

  // A change the file did not take is tried again after this long.
  static constexpr double kRetrySeconds = 10;

  // `lockWaitSeconds` is how long another copy's lock is waited for.
  // `later`: the file is read and written from start() on; what is added
  // before waits for it, in order (flushPendingWrites starts it too).
  QuickCaptureOutbox(MainQueue& queue, std::filesystem::path fileURL, Clock& clock = systemClock(),
                     double lockWaitSeconds = KeptFileLock::kWaitSeconds,
                     SerialQueue::Start start = SerialQueue::Start::now);
  ~QuickCaptureOutbox();
  QuickCaptureOutbox(const QuickCaptureOutbox&) = delete;
  QuickCaptureOutbox& operator=(const QuickCaptureOutbox&) = delete;

  // Newest first, at most 100.
  Observable<std::vector<QuickCaptureEntry>>& entries() { return entries_; }
  // Why the last write of the file failed, for the user; none after a write
  // that worked.
  Observable<std::optional<std::string>>& writeFailure() { return writeFailure_; }
  // What the outbox found it could not read and where it keeps it, for the
  // user: refused entries, an unreadable file, a folder at the file's place.
  // It stays for the rest of the session.
  Observable<std::optional<std::string>>& movedAside() { return movedAside_; }
  const std::filesystem::path& fileURL() const { return fileURL_; }
  // Starts an outbox made to start later; main thread.
  void start() { writes_.start(); }

  // A typed text as an entry keeps it: trimmed, its first 4000 characters
  // (fewer when they take more than kMaxTextBytes), trimmed again, so that
  // the load takes back every entry written.
  struct EntryText {
    std::string text;
    // Characters past the first 4000 were left out.
    bool cut = false;
  };
  // The text an entry of `typed` keeps; none when nothing is left.
  static std::optional<EntryText> entryText(std::string_view typed);

  // Adds the entry text of `text`; none when nothing is left.
  std::optional<QuickCaptureEntry> add(QuickCaptureKind kind, std::string_view text,
                                       std::optional<std::string> workspaceSlug);
  // Adds a text entryText has prepared.
  QuickCaptureEntry add(QuickCaptureKind kind, EntryText text, std::optional<std::string> workspaceSlug);
  void remove(const std::string& id);
  // Removes the entries listed now; one another copy adds meanwhile stays.
  void clear();
  // Reads the file again, for what another running copy changed.
  void refresh();
  // The entries of that workspace and those of none; all without a slug.
  std::vector<QuickCaptureEntry> entriesForWorkspace(const std::optional<std::string>& slug) const;
  // Tries once more to save what the file has not taken, and returns once
  // every change queued before the call has been tried. The quit steps call
  // it, then ask unsavedCaptures().
  void flushPendingWrites();
  // The texts of the captures added in this session that the file has not
  // taken, newest first: what quitting now would lose.
  std::vector<std::string> unsavedCaptures() const;

 private:
  struct Change {
    std::function<std::vector<QuickCaptureEntry>(std::vector<QuickCaptureEntry>)> apply;
    // The capture it adds; none for a removal.
    std::optional<std::string> added;
  };
  // The file's list (empty when there is no file); none when it could not be
  // read and was moved aside.
  std::optional<std::vector<QuickCaptureEntry>> read();
  // Moves the file aside, whole, because of `problem`, and says where.
  void setAside(const std::string& problem);
  // Keeps the entries the load refused in the refused file beside the outbox.
  void keepRefused(const std::vector<json::Value>& refused);
  // The file's lock, waited for at most lockWait_; a lock file that could
  // not be used was replaced, which the user is told.
  std::unique_ptr<KeptFileLock> lock(std::stop_token stop);
  void update(Change change);
  // Applies the changes not in the file yet to the file's list and writes it, under the lock.
  void commit(std::stop_token stop);
  // After a failed commit: another commit a little later.
  void scheduleRetry();
  void write(const std::vector<QuickCaptureEntry>& list);
  // The file's list with the changes it has not taken; published.
  void show();

  MainQueue& queue_;
  std::filesystem::path fileURL_;
  Clock& clock_;
  const double lockWait_;
  Observable<std::vector<QuickCaptureEntry>> entries_;
  Observable<std::optional<std::string>> writeFailure_;
  Observable<std::optional<std::string>> movedAside_;
  // Only touched on the queue: the list as last read from or written to the
  // file, and the changes made since that it has not taken.
  std::vector<QuickCaptureEntry> fileList_;
  std::vector<Change> unsaved_;
  // The retry after a failed commit, and what unsavedCaptures() answers;
  // guarded, as the main thread reads and cancels them.
  mutable std::mutex mutex_;
  std::shared_ptr<MainQueueHandle> retry_;
  bool closing_ = false;
  std::vector<std::string> unsavedTexts_;
  // Last: its jobs use everything above.
  SerialQueue writes_;
};

// Whether an entry read from the file has the form `add` gives: an id of
// "qc_" and 12 lower-case hexadecimal digits, a trimmed text of 1 to 4000
// characters and at most kMaxTextBytes, a whole-second UTC time that exists,
// a slug of at most kMaxSlugBytes.
bool isDocumentedEntry(const QuickCaptureEntry& entry);

namespace outbox_texts {
// What quitting now loses: "2 quick captures couldn’t be saved to disk and
// are lost when Brivanta quits: “a”, “b”." None when nothing is.
std::optional<std::string> unsavedAtQuit(const std::vector<std::string>& captures);
}  // namespace outbox_texts

}  // namespace bv
