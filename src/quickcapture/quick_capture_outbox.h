#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/concurrency/clock.h"
#include "core/concurrency/main_queue.h"
#include "core/concurrency/observable.h"
#include "core/concurrency/serial_queue.h"
#include "core/kept/kept_list.h"
#include "quickcapture/quick_capture_entry.h"

namespace bv {

// The local list of quick captures, newest first, kept in one JSON file that
// survives restarts. Nothing here uploads anything. It is a kept list
// (core/kept/kept_list.h): running copies of the app share the file, each
// change is applied to the file's list as it stands, a change the file did
// not take is shown, tried again on its own and named at quit, and what
// cannot be read is moved aside. `entries` shows a change once the list's
// queue has applied it.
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

  // `lockWaitSeconds` is how long another copy's lock is waited for.
  // `later`: the file is read and written from start() on; what is added
  // before waits for it, in order (flushPendingWrites starts it too).
  QuickCaptureOutbox(MainQueue& queue, std::filesystem::path fileURL, Clock& clock = systemClock(),
                     double lockWaitSeconds = KeptFileLock::kWaitSeconds,
                     SerialQueue::Start start = SerialQueue::Start::now);
  QuickCaptureOutbox(const QuickCaptureOutbox&) = delete;
  QuickCaptureOutbox& operator=(const QuickCaptureOutbox&) = delete;

  // Newest first, at most 100.
  Observable<std::vector<QuickCaptureEntry>>& entries() { return entries_; }
  // Why the last write of the file failed, for the user; none after a write
  // that worked.
  Observable<std::optional<std::string>>& writeFailure() { return kept_.writeFailure(); }
  // What the outbox found it could not read and where it keeps it, for the
  // user: refused entries, an unreadable file, a folder at the file's place.
  // It stays for the rest of the session.
  Observable<std::optional<std::string>>& movedAside() { return kept_.movedAside(); }
  const std::filesystem::path& fileURL() const { return kept_.file(); }
  // Starts an outbox made to start later; main thread.
  void start() { kept_.start(); }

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
  // it, then ask unsaved().
  void flushPendingWrites();
  // The texts of the captures the file has not taken (added, or removed or
  // cleared and still in the file), newest first: what quitting now leaves
  // unlike the list shown.
  KeptUnsaved unsaved() const { return kept_.unsaved(); }
  // How the outbox names itself and its captures to the user.
  static const KeptListWords& words();

 private:
  using Change = std::function<std::vector<QuickCaptureEntry>(std::vector<QuickCaptureEntry>)>;
  void update(Change change);
  // The list as the file and the changes it has not taken make it; on the
  // list's queue.
  void show(const json::Array& list);

  Clock& clock_;
  Observable<std::vector<QuickCaptureEntry>> entries_;
  // Last: its jobs use everything above.
  KeptList kept_;
};

// Whether an entry read from the file has the form `add` gives: an id of
// "qc_" and 12 lower-case hexadecimal digits, a trimmed text of 1 to 4000
// characters and at most kMaxTextBytes, a whole-second UTC time that exists,
// a slug of at most kMaxSlugBytes.
bool isDocumentedEntry(const QuickCaptureEntry& entry);

}  // namespace bv
