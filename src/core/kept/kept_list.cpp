#include "core/kept/kept_list.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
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
      if (auto list = readFile()) known_ = std::move(*list);
    } catch (const Cancelled&) {
      throw;
    } catch (const std::exception& error) {
      log::warning(format_.domain,
                   "could not read " + format_.words.name + " again: " + error.what() + "; the list stays as it was");
    }
    show();
  });
}

void KeptList::withList(const std::function<bool(json::Array& list)>& job) {
  std::exception_ptr failure;
  writes_.run([&](std::stop_token stop) {
    try {
      const auto held = lock(stop);
      json::Array list = readFile().value_or(known_);
      if (job(list)) writeList(list);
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

std::vector<std::string> KeptList::lost() const {
  std::vector<std::pair<std::string, std::string>> named;
  {
    const std::lock_guard guard(mutex_);
    for (const auto& change : pending_) {
      const auto found = std::find_if(named.begin(), named.end(), [&](const auto& n) { return n.first == change.key; });
      if (found != named.end()) named.erase(found);
      if (!change.lost.empty()) named.emplace_back(change.key, change.lost);
    }
  }
  std::vector<std::string> out;
  for (auto it = named.rbegin(); it != named.rend(); ++it) out.push_back(it->second);
  return out;
}

std::optional<json::Array> KeptList::readFile() {
  std::string bytes;
  std::string problem;
  try {
    switch (readKeptFile(file_, format_.maxBytes, bytes)) {
      case KeptFileRead::absent: return json::Array{};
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
      if (!refused.empty()) keepRefused(refused);
      return list;
    } catch (const Cancelled&) {
      throw;
    } catch (const std::exception& error) {
      problem = std::string("it is not a list this app wrote (") + error.what() + ")";
    }
  }
  // Whatever it holds stays for the user; the list goes on from what this
  // copy knew.
  setAside(problem);
  return std::nullopt;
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
}

void KeptList::commit(std::stop_token stop) {
  std::vector<KeptChange> changes;
  {
    const std::lock_guard guard(mutex_);
    changes = pending_;
  }
  if (changes.empty()) return;
  try {
    const auto held = lock(stop);
    // What another copy wrote since is the base; an unreadable file was
    // moved aside, and what this copy knew stands in for it.
    json::Array list = readFile().value_or(known_);
    for (const auto& change : changes) change.apply(list);
    writeList(list);
    known_ = std::move(list);
    {
      const std::lock_guard guard(mutex_);
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(changes.size()));
      retryWait_ = kFirstRetrySeconds;
      retryScheduled_ = false;
      if (retry_) retry_->cancel();
    }
    if (std::exchange(failing_, false)) log::info(format_.domain, format_.words.name + " was saved after all");
    writeFailure_.set(std::nullopt);
  } catch (const Cancelled&) {
    throw;
  } catch (const std::exception& error) {
    // Logged once until a write works again.
    if (!std::exchange(failing_, true)) {
      log::warning(format_.domain, "could not save " + format_.words.name + ": " + error.what() +
                                       "; the changes are kept in memory and tried again shortly");
    }
    writeFailure_.set(capitalized(format_.words.many) + " couldn\xE2\x80\x99t be saved to disk: " +
                      failureWords(error) + ". They stay here and are saved again shortly.");
    scheduleRetry();
  }
  show();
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
  if (listed_) listed_(shownList());
}

std::optional<std::string> kept_texts::lostAtQuit(const KeptListWords& words, const std::vector<std::string>& lost) {
  if (lost.empty()) return std::nullopt;
  constexpr std::size_t kNamed = 3;
  constexpr std::size_t kShownCharacters = 60;
  std::string out = lost.size() == 1 ? "1 " + words.one + " couldn\xE2\x80\x99t be saved to disk and is"
                                     : std::to_string(lost.size()) + " " + words.many +
                                           " couldn\xE2\x80\x99t be saved to disk and are";
  out += " lost when Brivanta quits: ";
  for (std::size_t i = 0; i < std::min(lost.size(), kNamed); ++i) {
    if (i > 0) out += ", ";
    std::string shown = text::graphemePrefix(lost[i], kShownCharacters, kShownCharacters * 16);
    if (shown.size() < lost[i].size()) shown += "\xE2\x80\xA6";
    out += "\xE2\x80\x9C" + shown + "\xE2\x80\x9D";
  }
  if (lost.size() > kNamed) out += " and " + std::to_string(lost.size() - kNamed) + " more";
  return out + ".";
}

}  // namespace bv
