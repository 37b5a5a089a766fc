#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/text/caseless_search.h"
#include "core/text/graphemes.h"
#include "localtools/confined_file.h"
#include "localtools/local_access_error.h"
#include "localtools/local_pii_guard.h"
#include "localtools/local_tool_executor.h"
#include "localtools/ordered_scan.h"

namespace bv {
namespace {

constexpr std::size_t kMaxQueryCharacters = 120;
constexpr std::size_t kMaxSearchedFileBytes = 262144;
constexpr std::size_t kSnippetCharacters = 300;

// The hits of one file, snippets not yet redacted.
struct FileHits {
  std::vector<std::size_t> lineNumbers;
  std::vector<std::string> snippets;
};

// The hits of the regular file at `relative`, at most `limit`; none for a
// file the search passes over without a word (too large, unreadable, binary,
// not UTF-8, sensitive).
FileHits scanFile(const FolderScope& scope, const std::string& relative, const text::CaselessQuery& query,
                  std::size_t limit, std::string& buffer) {
  if (LocalPIIGuard::isDeniedPath(relative)) return {};
  const auto data = readSmallText(scope.rootFd.get(), relative, kMaxSearchedFileBytes, buffer);
  if (!data) return {};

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
    // No file needs more hits than the limit and one more: that one truncates.
    const auto scan = [&](const std::string& relative, std::string& buffer) {
      return scanFile(scope, relative, caseless, maxMatches + 1, buffer);
    };
    Results results(maxMatches);
    if (S_ISDIR(target->st_mode)) {
      const ScanPlan<FileHits> plan{
          .pick = [](const WalkEntry& entry) { return entry.isRegularFile ? ScanPick::scan : ScanPick::pass; },
          .scan = [&](const WalkEntry& entry, std::string& buffer) { return scan(entry.relative, buffer); },
          .count = [](const std::string&, const FileHits& hits) { return hits.snippets.size(); },
      };
      auto finds = scanInWalkOrder(scope, scope.targetRelative, maxMatches, plan, stop);
      for (auto& [relative, hits] : finds.entries) results.add(relative, std::move(hits));
    } else if (S_ISREG(target->st_mode)) {
      std::string buffer;
      results.add(scope.targetRelative, scan(scope.targetRelative, buffer));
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
