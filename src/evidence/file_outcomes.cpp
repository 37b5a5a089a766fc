/*
 * Keeps the list of handed-in files and screen captures with their outcomes as an observable, and
 * derives from it the one-line summary for the review. Every mutator goes through change(), which
 * runs on the main thread: it edits a copy, then publishes the list, and the summary when that
 * differs, only if the list changed. Entries are found either by their numeric id, given out in
 * increasing order by add and addInReview, or by the review itemId set once they are in review.
 * settleItem, itemContinues, handedInAgain and noteFor act only on entries in the inReview state.
 */
#include "evidence/file_outcomes.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "core/concurrency/main_thread.h"

namespace bv {

// For example, an in-review entry handed in again with note "Only the first 500 rows" shows
// kHandedInAgain, then ". ", then the note. Failed and saved entries show only their own text.
std::string outcomeStateText(const FileOutcome& outcome) {
  using State = FileOutcome::State;
  switch (outcome.state) {
    case State::waiting: return outcome_texts::kWaiting;
    case State::reading: return outcome_texts::kReading;
    case State::inReview: {
      const std::string state = outcome.handedInAgain ? outcome_texts::kHandedInAgain : outcome_texts::kInReview;
      return outcome.text.empty() ? state : state + ". " + outcome.text;
    }
    case State::discarded: return outcome_texts::kDiscarded;
    case State::alreadyWaiting: return outcome.text.empty() ? outcome_texts::kAlreadyWaiting : outcome.text;
    case State::failed:
    case State::saved: return outcome.text;
  }
  // Reached only for a state value that none of the cases names.
  return outcome.text;
}

namespace {

// "1 file", "3 screen captures".
std::string counted(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

namespace {

// What waits for review: the one file (its note when it has one), else how
// many files and screen captures.
std::optional<std::string> waitingSummary(const std::vector<const FileOutcome*>& files, std::size_t captures) {
  // A single file with no captures is named by its note, or by its name when it has none.
  if (files.size() == 1 && captures == 0) {
    const FileOutcome& waiting = *files.front();
    // The note ("Only the first 500 of 812 rows of x.csv …") says more than the name alone.
    return waiting.text.empty() ? waiting.name + " waits for review." : waiting.text;
  }
  const std::size_t items = files.size() + captures;
  // For example, 2 files and 1 capture give "2 files and 1 screen capture wait for review."; 0
  // files and 1 capture give "1 screen capture waits for review.".
  if (items == 0) return std::nullopt;
  std::string what;
  if (!files.empty()) what = counted(files.size(), "file", "files");
  if (!files.empty() && captures > 0) what += " and ";
  if (captures > 0) what += counted(captures, "screen capture", "screen captures");
  return what + (items == 1 ? " waits" : " wait") + " for review.";
}

// A failure's text as a sentence of the line.
std::string sentence(std::string text) {
  // A full stop is added unless the text already ends with one of these marks; an empty text
  // becomes ".".
  static constexpr std::string_view kEnds[] = {".", "!", "?", "\xE2\x80\xA6"};
  if (std::none_of(std::begin(kEnds), std::end(kEnds), [&](std::string_view end) { return text.ends_with(end); })) {
    text += ".";
  }
  return text;
}

}  // namespace

// Files being read take the whole line and hide failures and waiting items. After that come the
// failures, then what waits, and nothing at all when no file is busy, failed or in review. For
// example, one failure "x.csv is empty" and two files in review give "x.csv is empty. 2 files wait
// for review.".
std::optional<std::string> filesSummary(const std::vector<FileOutcome>& outcomes) {
  using State = FileOutcome::State;
  std::vector<const FileOutcome*> busy;
  std::vector<const FileOutcome*> failed;
  std::vector<const FileOutcome*> inReview;
  // Screen captures are said by the capture's own line until they wait for review.
  std::size_t capturesInReview = 0;
  for (const auto& outcome : outcomes) {
    // Captures count toward the line only while in review; in any other state they are skipped.
    if (outcome.source != FileOutcome::Source::file) {
      if (outcome.state == State::inReview) ++capturesInReview;
      continue;
    }
    if (outcome.state == State::waiting || outcome.state == State::reading) busy.push_back(&outcome);
    if (outcome.state == State::failed) failed.push_back(&outcome);
    if (outcome.state == State::inReview) inReview.push_back(&outcome);
  }
  if (busy.size() == 1) return "Reading " + busy.front()->name + "\xE2\x80\xA6";
  if (busy.size() > 1) return "Reading " + std::to_string(busy.size()) + " files\xE2\x80\xA6";
  const auto waiting = waitingSummary(inReview, capturesInReview);
  if (failed.empty()) return waiting;
  // The failures first, then what still waits: the line counts both.
  std::string line = failed.size() == 1 ? sentence(failed.front()->text)
                                        : std::to_string(failed.size()) +
                                              " files couldn\xE2\x80\x99t be reviewed \xE2\x80\x94 the review window "
                                              "says why.";
  if (waiting) line += " " + *waiting;
  return line;
}

FileOutcomes::FileOutcomes(MainQueue& queue) : entries_(queue, {}), summary_(queue, std::nullopt) {}

template <class Change>
void FileOutcomes::change(Change&& change) {
  assertOnMainThread();
  auto entries = entries_.get();
  // The edit works on a copy, so the comparison below can tell whether anything changed.
  change(entries);
  // Each setting delivers once; an unchanged list is not published again.
  if (entries == entries_.get()) return;
  auto summary = filesSummary(entries);
  entries_.set(std::move(entries));
  // The summary is recomputed only for a changed list, and set only when it differs, so its
  // observers do not hear the same line twice.
  if (summary != summary_.get()) summary_.set(std::move(summary));
}

std::uint64_t FileOutcomes::add(FileOutcome::Source source, std::string name, FileOutcome::State state) {
  // Ids come from nextId_, which addInReview shares, so they are never reused.
  const std::uint64_t id = nextId_++;
  change([&](std::vector<FileOutcome>& entries) {
    entries.push_back({.id = id,
                       .source = source,
                       .name = std::move(name),
                       .state = state,
                       .text = {},
                       .itemId = {},
                       .handedInAgain = false});
  });
  return id;
}

void FileOutcomes::addInReview(std::vector<InReview> added) {
  change([&](std::vector<FileOutcome>& entries) {
    entries.reserve(entries.size() + added.size());
    for (auto& entry : added) {
      entries.push_back({.id = nextId_++,
                         .source = entry.source,
                         .name = std::move(entry.name),
                         .state = FileOutcome::State::inReview,
                         .text = std::move(entry.note),
                         .itemId = std::move(entry.itemId),
                         .handedInAgain = false});
    }
  });
}

// Acts on the entry with this id whatever its state; an unknown id changes nothing, so nothing is
// published.
void FileOutcomes::setState(std::uint64_t id, FileOutcome::State state, std::string text) {
  change([&](std::vector<FileOutcome>& entries) {
    for (auto& entry : entries) {
      if (entry.id != id) continue;
      entry.state = state;
      entry.text = std::move(text);
    }
  });
}

void FileOutcomes::setReading(std::uint64_t id) { setState(id, FileOutcome::State::reading, {}); }

void FileOutcomes::setFailed(std::uint64_t id, std::string why) {
  setState(id, FileOutcome::State::failed, std::move(why));
}

void FileOutcomes::setAlreadyWaiting(std::uint64_t id) { setState(id, FileOutcome::State::alreadyWaiting, {}); }

// Marks every in-review entry of itemId as handed in again and then drops the new entry `id`. When
// no entry of itemId is in review, `id` stays and false is returned.
bool FileOutcomes::handedInAgain(std::uint64_t id, const std::string& itemId) {
  bool found = false;
  change([&](std::vector<FileOutcome>& entries) {
    for (auto& entry : entries) {
      if (entry.itemId != itemId || entry.state != FileOutcome::State::inReview) continue;
      entry.handedInAgain = true;
      found = true;
    }
    if (found) std::erase_if(entries, [&](const FileOutcome& entry) { return entry.id == id; });
  });
  return found;
}

void FileOutcomes::itemWaitsElsewhere(const std::string& itemId) {
  settleItem(itemId, FileOutcome::State::alreadyWaiting, outcome_texts::kWaitsElsewhere);
}

// Gives the text of the first in-review entry of itemId, or an empty string when there is none.
std::string FileOutcomes::noteFor(const std::string& itemId) const {
  for (const auto& entry : entries_.get()) {
    if (entry.itemId == itemId && entry.state == FileOutcome::State::inReview) return entry.text;
  }
  return {};
}

void FileOutcomes::itemContinues(const std::string& itemId, std::string nextItemId, std::string note) {
  change([&](std::vector<FileOutcome>& entries) {
    for (auto& entry : entries) {
      if (entry.itemId != itemId || entry.state != FileOutcome::State::inReview) continue;
      entry.itemId = nextItemId;
      // The note is copied rather than moved because several entries may share the itemId.
      entry.text = note;
    }
  });
}

void FileOutcomes::setInReview(std::uint64_t id, std::string itemId, std::string note) {
  change([&](std::vector<FileOutcome>& entries) {
    for (auto& entry : entries) {
      if (entry.id != id) continue;
      entry.state = FileOutcome::State::inReview;
      entry.text = std::move(note);
      entry.itemId = std::move(itemId);
    }
  });
}

// The text is copied for each matching entry; entries already settled to another state are not
// touched again.
void FileOutcomes::settleItem(const std::string& itemId, FileOutcome::State state, std::string text) {
  change([&](std::vector<FileOutcome>& entries) {
    for (auto& entry : entries) {
      if (entry.itemId != itemId || entry.state != FileOutcome::State::inReview) continue;
      entry.state = state;
      entry.text = text;
    }
  });
}

void FileOutcomes::itemSaved(const std::string& itemId, std::string text) {
  settleItem(itemId, FileOutcome::State::saved, std::move(text));
}

void FileOutcomes::itemDiscarded(const std::string& itemId) { settleItem(itemId, FileOutcome::State::discarded, {}); }

void FileOutcomes::dismiss(std::uint64_t id) {
  change([&](std::vector<FileOutcome>& entries) {
    // An entry that is not finished stays even when its id matches.
    std::erase_if(entries, [&](const FileOutcome& entry) { return entry.id == id && entry.finished(); });
  });
}

void FileOutcomes::dismissFinished() {
  change([](std::vector<FileOutcome>& entries) {
    std::erase_if(entries, [](const FileOutcome& entry) { return entry.finished(); });
  });
}

void FileOutcomes::dropSettled() {
  change([](std::vector<FileOutcome>& entries) {
    std::erase_if(entries, [](const FileOutcome& entry) { return entry.settled(); });
  });
}

bool FileOutcomes::needWindow() const {
  // Copies the list and reports true while any entry is not settled.
  const auto entries = entries_.get();
  return std::any_of(entries.begin(), entries.end(), [](const FileOutcome& entry) { return !entry.settled(); });
}

std::string outcome_texts::moreBelow(std::size_t count) {
  return "Scroll down for " + std::to_string(count) + " more.";
}

}  // namespace bv
