#include <fcntl.h>
#include <sys/stat.h>

#include "core/text/trim.h"
#include "localtools/confined_path.h"
#include "localtools/folder_walk.h"
#include "localtools/local_access_error.h"
#include "localtools/local_tool_executor.h"

namespace bv {
namespace {

constexpr std::int64_t kMaxEntriesLimit = 200;
constexpr std::int64_t kDefaultMaxEntries = 100;

JSONValue scopesResult(const std::vector<ApprovedFolder>& folders) {
  JSONValue::Array scopes;
  for (const ApprovedFolder& folder : folders) {
    scopes.push_back(JSONValue::Object{
        {"scopeId", folder.id},
        {"displayName", folder.displayName},
        {"pathSummary", folder.pathSummary},
        {"readOnly", folder.readOnly},
    });
  }
  return JSONValue::Object{{"scopes", std::move(scopes)}};
}

bool isDirectory(const FolderScope& scope) {
  const UniqueFd target = openBeneath(scope.rootFd.get(), scope.targetRelative, O_PATH);
  struct stat info {};
  return target && ::fstat(target.get(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

JSONValue LocalToolExecutor::listFiles(const ToolInput& input) {
  const auto rawScope = stringMember(input, "scopeId");
  const std::string scopeId = rawScope ? text::trimWhitespaceAndNewlines(*rawScope) : std::string();
  if (scopeId.empty()) return scopesResult(store_->folders());

  const auto relativePath = stringMember(input, "relativePath");
  const auto maxEntries =
      static_cast<size_t>(clampedInteger(input, "maxEntries", 1, kMaxEntriesLimit, kDefaultMaxEntries));
  const std::string shownPath = relativePath && !relativePath->empty() ? *relativePath : ".";

  return store_->withScopedAccess(scopeId, relativePath, false, [&](const FolderScope& scope) -> JSONValue {
    if (!isDirectory(scope)) throw LocalAccessError::unreadable("Directory does not exist: " + shownPath);
    JSONValue::Array entries;
    bool truncated = false;
    walkFolder(scope, scope.targetRelative, [&](const WalkEntry& entry) {
      if (entries.size() >= maxEntries) {
        truncated = true;
        return WalkStep::stop;
      }
      entries.push_back(JSONValue::Object{
          {"path", entry.relative},
          {"isDirectory", entry.isDirectory},
          {"sizeBytes", jsonNumber(entry.size)},
      });
      return WalkStep::proceed;
    });
    return JSONValue::Object{
        {"scopeId", scopeId},
        {"path", shownPath},
        {"entries", std::move(entries)},
        {"truncated", truncated},
    };
  });
}

}  // namespace bv
