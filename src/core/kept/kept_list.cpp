#include "core/kept/kept_list.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <utility>

#include "core/concurrency/cancelled.h"
#include "core/files/atomic_write.h"
#include "core/files/file_error.h"
#include "core/files/system_error_words.h"
#include "core/kept/kept_file.h"
#include "core/log/log.h"
#include "core/text/graphemes.h"

namespace bv {

namespace {

std::string capitalized(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

std::string counted(const KeptListWords& words, std::size_t count) {
  return count == 1 ? "1 " + words.one : std::to_string(count) + " " + words.many;
}

}  // namespace

KeptList::KeptList(MainQueue& queue, std::filesystem::path file, KeptListFormat format,
                   std::function<void(const json::Array&)> listed, Clock& clock, double lockWaitSeconds,
                   SerialQueue::Start start)
    : queue_(queue),
      file_(std::move(file)),
      format_(std::move(format)),
      listed_(std::move(listed)),
      clock_(clock),
      lockWait_(lockWaitSeconds),
      writeFailure_(queue, std::nullopt),
      movedAside_(queue, std::nullopt),
      writes_(format_.domain, "keeping " + format_.words.name, format_.threadName, start) {}

KeptList::~KeptList() {
  const std::lock_guard guard(mutex_);
  closing_ = true;
  if (retry_) retry_->cancel();
}

void KeptList::change(KeptChange change) {
  enqueue([change = std::move(change)](const json::Array&) { return change; }, false);
}

void KeptList::change(std::function<KeptChange(const json::Array& shown)> make) { enqueue(std::move(make), true); }

void KeptList::enqueue(std::function<KeptChange(const json::Array&)> make, bool needsShown) {
  {
    const std::lock_guard guard(mutex_);
    ++queuedChanges_;
  }
  writes_.run([this, make = std::move(make), needsShown](std::stop_token stop) {
    KeptChange change = make(needsShown ? shownList() : json::Array{});
    bool last = false;
    {
      const std::lock_guard guard(mutex_);
      pending_.push_back(std::move(change));
      last = --queuedChanges_ == 0;
    }
    // Changes queued together are written at once.
    if (last) commit(stop);
  });
}

void KeptList::refresh() {
  writes_.run([this](std::stop_token stop) {
    bool unsaved = false;
    {
      const std::lock_guard guard(mutex_);
      unsaved = !pending_.empty();
    }
    // What waits to be saved goes in with the read.
    if (unsaved) {
      commit(stop);
      return;
    }
    try {
      const auto held = lock(stop);
      known_ = readFile();
    } catch (const Cancelled&) {
      throw;
    } catch (const std::exception& error) {
      log::warning(format_.domain,
                   "could not read " + format_.words.name + " again: " + error.what() + "; the list stays as it was");
    }
    if (rewrite_) {
      // What this copy showed takes the unreadable file's place now, like
      // any change: refused, it is kept, said and tried again.
      {
        const std::lock_guard guard(mutex_);
        pending_.push_back(KeptChange{[](json::Array&) {}});
      }
      commit(stop);
      return;
    }
    show();
  });
}

void KeptList::withList(const std::function<bool(json::Array& list)>& job) {
  std::exception_ptr failure;
  writes_.run([&](std::stop_token stop) {
    try {
      const auto held = lock(stop);
      json::Array list = readFile();
      if (job(list) || rewrite_) writeList(list);
      known_ = std::move(list);
    } catch (const Cancelled&) {
      throw;
    } catch (const std::exception&) {
      failure = std::current_exception();
    }
    show();
  });
  writes_.flush();
  if (failure) std::rethrow_exception(failure);
}

void KeptList::flush() {
  // A change an earlier write could not take is tried once more.
  writes_.run([this](std::stop_token stop) { commit(stop); });
  writes_.flush();
}

void KeptList::withQueue(const std::function<void()>& job) {
  writes_.run([&](std::stop_token) { job(); });
  writes_.flush();
}

KeptUnsaved KeptList::unsaved() const {
  const std::lock_guard guard(mutex_);
  return unsaved_;
}

json::Array KeptList::readFile() {
  std::string bytes;
  std::string problem;
  try {
    switch (readKeptFile(file_, format_.maxBytes, bytes)) {
      case KeptFileRead::absent:
        if (!seen_) return json::Array{};
        // Removed by hand, or moved aside by another copy that could not
        // write in its place: nothing says the list was emptied.
        if (!std::exchange(rewrite_, true)) {
          log::warning(format_.domain, format_.words.name + " is gone from " + quotedPath(file_) +
                                           "; what this copy knew is written back");
        }
        return known_;
      // A folder there would fail every later write.
      case KeptFileRead::notRegular: problem = "it is not a regular file"; break;
      case KeptFileRead::tooLarge: problem = "it is larger than this app writes"; break;
      case KeptFileRead::read: break;
    }
  } catch (const FileError& error) {
    problem = error.what();
  }
  if (problem.empty()) {
    try {
      std::vector<json::Value> refused;
      json::Array list = format_.read(bytes, refused);
      seen_ = true;
      if (!refused.empty()) keepRefused(refused);
      return list;
    } catch (const Cancelled&) {
      throw;
    } catch (const std::exception& error) {
      problem = std::string("it is not a list this app wrote (") + error.what() + ")";
    }
  }
  // Whatever it holds stays for the user; the list goes on from what this
  // copy knew, and is written in its place.
  setAside(problem);
  rewrite_ = true;
  return known_;
}

void KeptList::setAside(const std::string& problem) {
  const std::string name = capitalized(format_.words.name);
  try {
    const auto aside = moveAside(file_, clock_.now());
    log::warning(format_.domain, "could not read " + format_.words.name + ": " + problem + "; the file was moved to " +
                                     quotedPath(aside));
    movedAside_.set(name + " couldn\xE2\x80\x99t be read; it was kept in " + aside.string() + ".");
  } catch (const FileError& error) {
    log::warning(format_.domain, "could not read " + format_.words.name + ": " + problem +
                                     "; it could not be moved aside either (" + error.what() +
                                     "), so it is left in place and replaced at the next change");
    movedAside_.set(name + " couldn\xE2\x80\x99t be read, nor moved aside: " + failureWords(error) +
                    ". The next change replaces it.");
  }
}

void KeptList::keepRefused(const std::vector<json::Value>& refused) {
  const std::size_t count = refused.size();
  const std::string entries = count == 1 ? "1 entry" : std::to_string(count) + " entries";
  const std::string they = count == 1 ? "it was" : "they were";
  try {
    const auto kept = keepRefusedEntries(file_, refused, format_.maxBytes, clock_.now());
    log::warning(format_.domain, format_.words.name + " had " + entries + " not of the form it writes; " + they +
                                     " kept in " + quotedPath(kept) + " and the others loaded");
    movedAside_.set(entries + " of " + format_.words.name + " couldn\xE2\x80\x99t be read; " + they + " kept in " +
                    kept.string() + ".");
  } catch (const FileError& error) {
    // The next write would lose them: the whole file goes aside instead.
    log::warning(format_.domain, format_.words.name + " had " + entries +
                                     " not of the form it writes, which could not be kept apart (" + error.what() +
                                     ")");
    setAside("some of its entries could not be read");
  }
}

std::unique_ptr<KeptFileLock> KeptList::lock(std::stop_token stop) {
  auto held = std::make_unique<KeptFileLock>(file_, lockWait_, stop);
  const auto told = [&](const std::filesystem::path& what, const std::filesystem::path& aside) {
    log::warning(format_.domain, quotedPath(what) + " of " + format_.words.name +
                                     " could not be used; it was moved to " + quotedPath(aside) +
                                     " and a new one made");
    movedAside_.set("\xE2\x80\x9C" + what.filename().string() + "\xE2\x80\x9D of " + format_.words.name +
                    " couldn\xE2\x80\x99t be used; it was kept in " + aside.string() + " and a new one made.");
  };
  if (const auto& replaced = held->replaced()) told(KeptFileLock::lockFileName(file_), *replaced);
  if (format_.locked) {
    if (const auto moved = format_.locked(stop)) told(moved->what, moved->aside);
  }
  return held;
}

void KeptList::writeList(const json::Array& list) {
  // A folder made at the file's place since the read would fail this and
  // every later write.
  struct stat info {};
  if (::lstat(file_.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) setAside("it is not a regular file");
  const std::string bytes = format_.write(list);
  // What could not be read back is not written.
  if (bytes.size() > format_.maxBytes) {
    throw FileError(format_.words.name + " is larger than its file may be", file_,
                    std::make_error_code(std::errc::file_too_large));
  }
  if (format_.save) {
    format_.save(file_, bytes);
  } else {
    writeFileAtomically(file_, bytes, 0600);
  }
  seen_ = true;
  rewrite_ = false;
}

void KeptList::writeChanges(std::stop_token stop, const std::vector<KeptChange>& changes) {
  const auto held = lock(stop);
  // What another copy wrote since is the base; an unreadable file was moved
  // aside, and what this copy knew stands in for it.
  json::Array list = readFile();
  for (const auto& change : changes) change.apply(list);
  writeList(list);
  known_ = std::move(list);
}

void KeptList::saved(std::size_t count) {
  {
    const std::lock_guard guard(mutex_);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
    retryWait_ = kFirstRetrySeconds;
    retryScheduled_ = false;
    if (retry_) retry_->cancel();
  }
  if (std::exchange(failing_, false)) log::info(format_.domain, format_.words.name + " was saved after all");
  writeFailure_.set(std::nullopt);
}

void KeptList::refused(const std::exception& error) {
  // Logged once until a write works again.
  if (!std::exchange(failing_, true)) {
    log::warning(format_.domain, "could not save " + format_.words.name + ": " + error.what() +
                                     "; the changes are kept in memory and tried again shortly");
  }
  // Said by show(), which knows what the file lacks.
  failureWords_ = failureWords(error);
  scheduleRetry();
}

void KeptList::commit(std::stop_token stop) {
  std::vector<KeptChange> changes;
  {
    const std::lock_guard guard(mutex_);
    changes = pending_;
  }
  if (changes.empty()) return;
  try {
    writeChanges(stop, changes);
    saved(changes.size());
  } catch (const Cancelled&) {
    throw;
  } catch (const std::exception& error) {
    refused(error);
  }
  show();
}

std::exception_ptr KeptList::changeBeforeAction(KeptChange change) {
  // A job stopped before it wrote counts as refused: the action waits.
  std::exception_ptr failure = std::make_exception_ptr(Cancelled{});
  writes_.run([&](std::stop_token stop) {
    std::vector<KeptChange> changes;
    {
      const std::lock_guard guard(mutex_);
      changes = pending_;
    }
    const std::size_t waiting = changes.size();
    changes.push_back(std::move(change));
    try {
      writeChanges(stop, changes);
      saved(waiting);
      failure = nullptr;
    } catch (const Cancelled&) {
      throw;
    } catch (const std::exception& error) {
      failure = std::current_exception();
      // Only what waited before is kept for later; the action's own change
      // goes with the action.
      if (waiting > 0) refused(error);
    }
    show();
  });
  writes_.flush();
  return failure;
}

void KeptList::scheduleRetry() {
  const std::lock_guard guard(mutex_);
  // A retry already due stays due: other attempts neither put it off nor
  // lengthen the wait.
  if (closing_ || retryScheduled_) return;
  retryScheduled_ = true;
  const double wait = retryWait_;
  retryWait_ = std::min(retryWait_ * 2, kLastRetrySeconds);
  // The handle is cancelled before the list goes.
  retry_ = queue_.postAfter(wait, [this] {
    {
      const std::lock_guard guard(mutex_);
      retryScheduled_ = false;
    }
    writes_.run([this](std::stop_token stop) { commit(stop); });
  });
}

json::Array KeptList::shownList() const {
  std::vector<KeptChange> changes;
  {
    const std::lock_guard guard(mutex_);
    changes = pending_;
  }
  json::Array list = known_;
  for (const auto& change : changes) change.apply(list);
  return list;
}

void KeptList::show() {
  json::Array shown = shownList();
  KeptUnsaved unsaved;
  if (format_.item && shown != known_) {
    // By key: an item the file lacks is lost at quit, one it holds in
    // another form comes back without its changes, one the file holds but
    // the list no longer shows comes back.
    std::map<std::string, const json::Value*> inFile;
    for (const auto& element : known_) {
      if (const auto item = format_.item(element)) inFile.emplace(item->key, &element);
    }
    std::set<std::string> stays;
    for (const auto& element : shown) {
      const auto item = format_.item(element);
      if (!item) continue;
      stays.insert(item->key);
      const auto found = inFile.find(item->key);
      if (found == inFile.end()) {
        unsaved.lost.push_back(item->name);
      } else if (*found->second != element) {
        unsaved.edited.push_back(item->name);
      }
    }
    for (const auto& element : known_) {
      const auto item = format_.item(element);
      if (item && !stays.contains(item->key)) unsaved.back.push_back(item->name);
    }
  }
  // What the text says stays here is what the list shows: a refused removal
  // leaves nothing here to stay.
  if (failing_) {
    const bool removalsOnly = unsaved.lost.empty() && unsaved.edited.empty() && !unsaved.back.empty();
    std::string said =
        removalsOnly ? counted(format_.words, unsaved.back.size()) +
                           " couldn\xE2\x80\x99t be removed from disk: " + failureWords_ +
                           ". They\xE2\x80\x99re no longer listed here, and are removed from disk shortly."
                     : capitalized(format_.words.many) + " couldn\xE2\x80\x99t be saved to disk: " + failureWords_ +
                           ". They stay here and are saved again shortly.";
    // Each retry and read says it again: only a change is news.
    if (writeFailure_.get() != said) writeFailure_.set(std::move(said));
  }
  {
    const std::lock_guard guard(mutex_);
    unsaved_ = std::move(unsaved);
  }
  if (listed_) listed_(shown);
}

std::string kept_texts::namedFew(const std::vector<std::string>& names) {
  constexpr std::size_t kNamed = 3;
  constexpr std::size_t kShownCharacters = 60;
  std::string out;
  for (std::size_t i = 0; i < std::min(names.size(), kNamed); ++i) {
    if (i > 0) out += ", ";
    std::string shown = text::graphemePrefix(names[i], kShownCharacters, kShownCharacters * 16);
    if (shown.size() < names[i].size()) shown += "\xE2\x80\xA6";
    out += "\xE2\x80\x9C" + shown + "\xE2\x80\x9D";
  }
  if (names.size() > kNamed) out += " and " + std::to_string(names.size() - kNamed) + " more";
  return out;
}

std::optional<std::string> kept_texts::lostAtQuit(const KeptListWords& words, const KeptUnsaved& unsaved) {
  if (unsaved.empty()) return std::nullopt;
  std::vector<std::string> said;
  if (const auto& lost = unsaved.lost; !lost.empty()) {
    said.push_back(counted(words, lost.size()) + " couldn\xE2\x80\x99t be saved to disk and " +
                   (lost.size() == 1 ? "is" : "are") + " lost when Brivanta quits: " + namedFew(lost) + ".");
  }
  if (const auto& edited = unsaved.edited; !edited.empty()) {
    // The item itself is in the file: only what was changed since goes.
    said.push_back("The edits of " + namedFew(edited) + " couldn\xE2\x80\x99t be saved to disk and are lost when " +
                   "Brivanta quits; " + (edited.size() == 1 ? "it comes" : "they come") +
                   " back without them when Brivanta starts again.");
  }
  if (const auto& back = unsaved.back; !back.empty()) {
    said.push_back(counted(words, back.size()) + " couldn\xE2\x80\x99t be removed from disk and will be back " +
                   "when Brivanta starts again: " + namedFew(back) + ".");
  }
  std::string out = said.front();
  for (std::size_t i = 1; i < said.size(); ++i) out += " " + said[i];
  return out;
}

}  // namespace bv
