#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/concurrency/cancelled.h"
#include "core/concurrency/task_group.h"
#include "core/text/caseless_search.h"
#include "core/text/graphemes.h"
#include "core/text/utf8.h"
#include "localtools/confined_file.h"
#include "localtools/folder_walk.h"
#include "localtools/local_access_error.h"
#include "localtools/local_pii_guard.h"
#include "localtools/local_tool_executor.h"

namespace bv {
namespace {

constexpr std::size_t kMaxQueryCharacters = 120;
constexpr std::size_t kMaxSearchedFileBytes = 262144;
constexpr std::size_t kSnippetCharacters = 300;
constexpr std::size_t kReadBlock = 65536;
constexpr unsigned kMaxScanThreads = 8;

// The hits of one file, snippets not yet redacted.
struct FileHits {
  std::vector<std::size_t> lineNumbers;
  std::vector<std::string> snippets;
};

// A file's whole content in `buffer` (kMaxSearchedFileBytes + 1 bytes), or
// none when it cannot be searched: unreadable, too large or holding a zero
// byte. Reading ends at the first block that shows it.
std::optional<std::string_view> readSearchable(int fd, char* buffer) {
  std::size_t size = 0;
  while (size <= kMaxSearchedFileBytes) {
    const std::size_t want = std::min(kReadBlock, kMaxSearchedFileBytes + 1 - size);
    const ssize_t n = ::read(fd, buffer + size, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    if (std::memchr(buffer + size, '\0', static_cast<std::size_t>(n)) != nullptr) return std::nullopt;
    size += static_cast<std::size_t>(n);
  }
  if (size > kMaxSearchedFileBytes) return std::nullopt;
  return std::string_view(buffer, size);
}

// The hits of one file, at most `limit`; none for a file the search passes
// over without a word (too large, unreadable, binary, not UTF-8, sensitive).
FileHits scanFile(const FolderScope& scope, const std::string& relative, const text::CaselessQuery& query,
                  std::size_t limit, char* buffer) {
  if (LocalPIIGuard::isDeniedPath(relative)) return {};
  const auto info = statBeneath(scope.rootFd.get(), relative);
  if (!info || !S_ISREG(info->st_mode) || hasOtherLinks(*info)) return {};
  if (static_cast<std::size_t>(info->st_size) > kMaxSearchedFileBytes) return {};
  const UniqueFd file = openFileForReading(scope.rootFd.get(), relative, *info);
  const auto data = file ? readSearchable(file.get(), buffer) : std::nullopt;
  if (!data || !text::isValidUTF8(*data)) return {};

  FileHits hits;
  for (const auto& line : query.matchingLines(*data, limit)) {
    hits.lineNumbers.push_back(line.number);
    hits.snippets.push_back(text::graphemeCount(line.text) > kSnippetCharacters
                                ? text::graphemePrefix(line.text, kSnippetCharacters) + "…"
                                : std::string(line.text));
  }
  return hits;
}

// The hits of a whole search: files in walk order and lines in file order,
// at most `maxMatches`, truncated when one more was found.
class Results {
 public:
  explicit Results(std::size_t maxMatches) : maxMatches_(maxMatches) {}

  bool truncated() const { return truncated_; }
  JSONValue::Array takeMatches() { return std::move(matches_); }

  // Redacts the file's kept hits together and appends them.
  void add(const std::string& relative, FileHits hits) {
    if (truncated_ || hits.snippets.empty()) return;
    const std::size_t room = maxMatches_ - matches_.size();
    if (hits.snippets.size() > room) {
      truncated_ = true;
      hits.snippets.resize(room);
      if (room == 0) return;
    }
    const auto redacted = LocalPIIGuard::redact(hits.snippets);
    for (std::size_t i = 0; i < redacted.size(); ++i) {
      matches_.push_back(JSONValue::Object{
          {"path", relative},
          {"line", jsonNumber(hits.lineNumbers[i])},
          {"snippet", redacted[i]},
      });
    }
  }

 private:
  std::size_t maxMatches_;
  JSONValue::Array matches_;
  bool truncated_ = false;
};

// The files of a walk, scanned on several threads while the walk goes on.
// Hits are kept per file and put in walk order at the end; once the files
// walked so far hold more hits than the limit, no later file is opened.
class ParallelScan {
 public:
  ParallelScan(const FolderScope& scope, const text::CaselessQuery& query, std::size_t maxMatches)
      : scope_(scope), query_(query), maxMatches_(maxMatches) {}

  // False once the files added so far settle the result.
  bool add(std::string relative) {
    std::lock_guard lock(mutex_);
    if (enough_ != kUnbounded) return false;
    files_.push_back({std::move(relative), {}, false});
    changed_.notify_one();
    return true;
  }

  void finishAdding() {
    std::lock_guard lock(mutex_);
    complete_ = true;
    changed_.notify_all();
  }

  void work(std::stop_token stop) {
    const auto buffer = std::make_unique<char[]>(kMaxSearchedFileBytes + 1);
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, stop, [&] { return next_ < files_.size() || complete_ || enough_ != kUnbounded; });
      throwIfCancelled(stop);
      if (next_ >= std::min(files_.size(), enough_)) {
        if (complete_ || enough_ != kUnbounded) return;
        continue;
      }
      const std::size_t index = next_++;
      const std::string relative = files_[index].relative;
      lock.unlock();
      // No file needs more than the limit and one more: that one truncates.
      FileHits hits = scanFile(scope_, relative, query_, maxMatches_ + 1, buffer.get());
      lock.lock();
      files_[index].hits = std::move(hits);
      files_[index].scanned = true;
      settle();
    }
  }

  // After every worker has ended.
  void collect(Results& results) {
    for (auto& file : files_) {
      if (results.truncated() || !file.scanned) break;
      results.add(file.relative, std::move(file.hits));
    }
  }

 private:
  static constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

  struct File {
    std::string relative;
    FileHits hits;
    bool scanned = false;
  };

  // Counts the hits of the scanned files that lead the walk.
  void settle() {
    for (; settled_ < files_.size() && files_[settled_].scanned; ++settled_) {
      settledHits_ += files_[settled_].hits.snippets.size();
      if (settledHits_ > maxMatches_) {
        enough_ = settled_ + 1;
        changed_.notify_all();
        return;
      }
    }
  }

  const FolderScope& scope_;
  const text::CaselessQuery& query_;
  const std::size_t maxMatches_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<File> files_;
  std::size_t next_ = 0;
  std::size_t settled_ = 0;
  std::size_t settledHits_ = 0;
  std::size_t enough_ = kUnbounded;  // files from here on are not needed
  bool complete_ = false;
};

unsigned scanThreads() { return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxScanThreads); }

}  // namespace

JSONValue LocalToolExecutor::searchFiles(const ToolInput& input, std::stop_token stop) {
  const std::string scopeId = requireString(input, "scopeId");
  const std::string query = requireString(input, "query");
  const std::size_t length = text::graphemeCount(query);
  if (length < 1 || length > kMaxQueryCharacters) {
    throw LocalAccessError::invalidPath("Query length must be 1...120 characters");
  }
  const auto relativePath = stringMember(input, "relativePath");
  const auto maxMatches = static_cast<std::size_t>(clampedInteger(input, "maxMatches", 1, 40, 25));

  return store_->withScopedAccess(scopeId, relativePath, false, [&](const FolderScope& scope) -> JSONValue {
    const auto target = statBeneath(scope.rootFd.get(), scope.targetRelative);
    if (!target) throw LocalAccessError::unreadable("Target path does not exist");
    const text::CaselessQuery caseless(query);
    Results results(maxMatches);
    if (S_ISDIR(target->st_mode)) {
      ParallelScan scan(scope, caseless, maxMatches);
      {
        TaskGroup workers(stop);
        for (unsigned i = 0; i < scanThreads(); ++i) workers.spawn([&](std::stop_token s) { scan.work(s); });
        // A stop, or a failed worker, ends the walk; wait() tells which.
        const std::stop_token ended = workers.stopToken();
        walkFolder(scope, scope.targetRelative, [&](const WalkEntry& entry) {
          if (ended.stop_requested()) return WalkStep::stop;
          if (entry.isDirectory) return WalkStep::proceed;
          return scan.add(entry.relative) ? WalkStep::proceed : WalkStep::stop;
        });
        scan.finishAdding();
        workers.wait();
      }
      scan.collect(results);
    } else {
      const auto buffer = std::make_unique<char[]>(kMaxSearchedFileBytes + 1);
      results.add(scope.targetRelative, scanFile(scope, scope.targetRelative, caseless, maxMatches + 1, buffer.get()));
    }
    return JSONValue::Object{
        {"scopeId", scopeId},
        {"query", query},
        {"matches", results.takeMatches()},
        {"truncated", results.truncated()},
    };
  });
}

}  // namespace bv
