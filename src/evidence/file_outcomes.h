#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/concurrency/main_queue.h"
#include "core/concurrency/observable.h"

namespace bv {

// What became of one file handed in (dropped, opened with the app) or one
// screen capture, as the review window lists it until the user dismisses it.
struct FileOutcome {
  enum class Source { file, screen };
  // alreadyWaiting: the same content was waiting for review, so it was not
  // queued again.
  enum class State { waiting, reading, inReview, failed, saved, discarded, alreadyWaiting };

  std::uint64_t id = 0;
  Source source = Source::file;
  // As shown: the file's name with control characters made visible, or
  // "Screen region". Plain text.
  std::string name;
  State state = State::waiting;
  // Why it failed, where it was saved, or a note about the item in review
  // ("Only the first 500 of 812 rows …"); empty otherwise.
  std::string text;
  // The review item read from it, once there is one.
  std::string itemId;
  // The same content was handed in again while it waited: it waits once.
  bool handedInAgain = false;

  // Nothing more will happen to it: only the user's dismissal removes it.
  bool finished() const {
    return state == State::failed || state == State::saved || state == State::discarded ||
           state == State::alreadyWaiting;
  }
  // The user ended it, or nothing came of it: nothing about it needs the window.
  // One that waits in another running copy stays for the user to read.
  bool settled() const {
    return state == State::saved || state == State::discarded || (state == State::alreadyWaiting && text.empty());
  }
  bool operator==(const FileOutcome&) const = default;
};

// The line the review window shows for an entry's state: "Waiting to be
// read", "Reading…", "Waiting for review", why it failed, where it was saved.
std::string outcomeStateText(const FileOutcome& outcome);

// The tray's one line for the files handed in: the one being read, how many
// are; else the failure (or how many failed) followed by the file waiting for
// review (or how many files and screen captures wait); none when there is
// nothing to say.
std::optional<std::string> filesSummary(const std::vector<FileOutcome>& outcomes);

// The list of outcomes, oldest first. Main thread.
class FileOutcomes {
 public:
  explicit FileOutcomes(MainQueue& queue);

  Observable<std::vector<FileOutcome>>& entries() { return entries_; }
  // filesSummary() of the entries, kept with every change.
  Observable<std::optional<std::string>>& summary() { return summary_; }

  // A new entry; its id.
  std::uint64_t add(FileOutcome::Source source, std::string name, FileOutcome::State state);
  // Entries read into review items, as a restart brings them back: one
  // change of the list for all.
  struct InReview {
    FileOutcome::Source source;
    std::string name;
    std::string itemId;
    std::string note;
  };
  void addInReview(std::vector<InReview> entries);
  void setReading(std::uint64_t id);
  // Read into the review item `itemId`; `note` says what the user should know of it.
  void setInReview(std::uint64_t id, std::string itemId, std::string note = {});
  void setFailed(std::uint64_t id, std::string why);
  void setAlreadyWaiting(std::uint64_t id);
  // The entry `id` was the content of the waiting item `itemId` handed in
  // again: it goes, and the item's entry says so. False when no entry of
  // that item waits.
  bool handedInAgain(std::uint64_t id, const std::string& itemId);
  // The review item `itemId` already waits in another running copy of the
  // app, which shows it: its entry says so.
  void itemWaitsElsewhere(const std::string& itemId);
  // The note of the entry whose item `itemId` waits for review; empty for none.
  std::string noteFor(const std::string& itemId) const;
  // The review item `itemId` goes on as `nextItemId` (the rows that stayed
  // behind after a save), with this note.
  void itemContinues(const std::string& itemId, std::string nextItemId, std::string note);
  // The review item was saved (`text` says where) or discarded.
  void itemSaved(const std::string& itemId, std::string text);
  void itemDiscarded(const std::string& itemId);
  // Removes a finished entry; one still under way stays.
  void dismiss(std::uint64_t id);
  void dismissFinished();
  // Removes the settled entries: the user ended them, or nothing came of them.
  void dropSettled();
  // An entry is under way or failed: the review window has something to show.
  bool needWindow() const;

 private:
  template <class Change>
  void change(Change&& change);
  void setState(std::uint64_t id, FileOutcome::State state, std::string text);
  // The entries read into the review item `itemId` end in `state`.
  void settleItem(const std::string& itemId, FileOutcome::State state, std::string text);

  std::uint64_t nextId_ = 1;
  Observable<std::vector<FileOutcome>> entries_;
  Observable<std::optional<std::string>> summary_;
};

// Tells the user of an outcome where no window shows it. Main thread.
class OutcomeNotifying {
 public:
  virtual ~OutcomeNotifying() = default;
  // Whether any window of the app is on screen.
  virtual bool appWindowShown() = 0;
  // A desktop notification with this plain text.
  virtual void notify(const std::string& text) = 0;
};

namespace outcome_texts {
inline constexpr const char* kWaiting = "Waiting to be read";
inline constexpr const char* kReading = "Reading\xE2\x80\xA6";
inline constexpr const char* kInReview = "Waiting for review";
inline constexpr const char* kAlreadyWaiting = "Already waiting for review";
inline constexpr const char* kHandedInAgain =
    "Already waiting for review \xE2\x80\x94 handed in again, it is reviewed once";
inline constexpr const char* kWaitsElsewhere = "Already waiting for review in another running copy of Brivanta";
inline constexpr const char* kDiscarded = "Discarded";
inline constexpr const char* kDismiss = "Dismiss";
inline constexpr const char* kDismissAll = "Dismiss all";
inline constexpr const char* kHeading = "Files and captures";
// The title of a notification about a file or a capture.
inline constexpr const char* kNotificationTitle = "Review local evidence";
// Under the rows made so far: "Scroll down for 9900 more."
std::string moreBelow(std::size_t count);
}  // namespace outcome_texts

}  // namespace bv
