#include "core/text/case.h"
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

// The hits of one search call, shared by its file scans.
class Search {
 public:
  Search(const FolderScope& scope, std::string foldedQuery, std::size_t maxMatches)
      : scope_(scope), foldedQuery_(std::move(foldedQuery)), maxMatches_(maxMatches) {}

  bool truncated() const { return truncated_; }
  JSONValue::Array takeMatches() { return std::move(matches_); }

  // Unsearchable files (too large, unreadable, binary, not UTF-8, sensitive)
  // are passed over without a word.
  void scanFile(const std::string& relative) {
    if (truncated_ || LocalPIIGuard::isDeniedPath(relative)) return;
    const auto info = statBeneath(scope_.rootFd.get(), relative);
    if (!info || !S_ISREG(info->st_mode) || hasOtherLinks(*info)) return;
    if (static_cast<std::size_t>(info->st_size) > kMaxSearchedFileBytes) return;
    const UniqueFd file = openFileForReading(scope_.rootFd.get(), relative, *info);
    const auto data = file ? readUpTo(file.get(), kMaxSearchedFileBytes) : std::nullopt;
    if (!data || data->size() > kMaxSearchedFileBytes) return;
    if (data->find('\0') != std::string::npos || !text::isValidUTF8(*data)) return;

    std::vector<std::size_t> lineNumbers;
    std::vector<std::string> snippets;
    std::string_view rest = *data;
    for (std::size_t lineNumber = 1;; ++lineNumber) {
      const std::size_t newline = rest.find('\n');
      const std::string_view line = rest.substr(0, newline);
      if (text::foldCase(line).find(foldedQuery_) != std::string::npos) {
        if (matches_.size() + snippets.size() >= maxMatches_) {
          truncated_ = true;
          break;
        }
        lineNumbers.push_back(lineNumber);
        snippets.push_back(text::graphemeCount(line) > kSnippetCharacters
                               ? text::graphemePrefix(line, kSnippetCharacters) + "…"
                               : std::string(line));
      }
      if (newline == std::string_view::npos) break;
      rest.remove_prefix(newline + 1);
    }
    if (snippets.empty()) return;
    const auto redacted = LocalPIIGuard::redact(snippets);
    for (std::size_t i = 0; i < redacted.size(); ++i) {
      matches_.push_back(JSONValue::Object{
          {"path", relative},
          {"line", jsonNumber(lineNumbers[i])},
          {"snippet", redacted[i]},
      });
    }
  }

 private:
  const FolderScope& scope_;
  std::string foldedQuery_;
  std::size_t maxMatches_;
  JSONValue::Array matches_;
  bool truncated_ = false;
};

}  // namespace

JSONValue LocalToolExecutor::searchFiles(const ToolInput& input) {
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
    Search search(scope, text::foldCase(query), maxMatches);
    if (S_ISDIR(target->st_mode)) {
      walkFolder(scope, scope.targetRelative, [&](const WalkEntry& entry) {
        if (search.truncated()) return WalkStep::stop;
        if (!entry.isDirectory) search.scanFile(entry.relative);
        return WalkStep::proceed;
      });
    } else {
      search.scanFile(scope.targetRelative);
    }
    return JSONValue::Object{
        {"scopeId", scopeId},
        {"query", query},
        {"matches", search.takeMatches()},
        {"truncated", search.truncated()},
    };
  });
}

}  // namespace bv
