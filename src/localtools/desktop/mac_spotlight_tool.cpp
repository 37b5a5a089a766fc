// The spotlight tool: documents inside the approved folders.
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "core/json/enum_table.h"
#include "core/log/log.h"
#include "core/text/case.h"
#include "core/time/iso8601.h"
#include "localtools/desktop/mac_capability_error.h"
#include "localtools/desktop/mac_capability_executor.h"
#include "localtools/desktop/mac_input.h"
#include "localtools/desktop/mac_spotlight_input.h"
#include "localtools/local_access_error.h"
#include "localtools/local_pii_guard.h"

namespace bv {

namespace {

// At most 12 approved folders are searched when no scopeId is given; the rest are cut and the
// answer is marked truncated.
constexpr std::size_t kMaxFolders = 12;
// Words past the eighth in a query are dropped, not rejected.
constexpr std::size_t kMaxTerms = 8;

// Letters, marks and numbers are told apart by their Unicode general category through ICU's
// category masks.
bool isAlphanumeric(UChar32 c) { return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0; }

// path is relative to the folder root and is what the answer shows after redaction; absolutePath
// breaks sort ties.
struct Hit {
  std::string scopeId;
  std::string folder;
  std::string path;
  std::string absolutePath;
  std::string kind;
  Date modified;
};

// unavailable holds the display names of folders whose search threw.
struct Found {
  std::vector<Hit> hits;
  bool truncated = false;
  std::vector<std::string> unavailable;
};

// Every component of the relative path between slashes, the file name included, is checked against
// the skipped names; for "a/b" that is "a", then "b".
bool inSkippedDirectory(const std::string& relative) {
  const auto& skipped = MacCapabilityExecutor::skippedDirectoryNames();
  std::size_t start = 0;
  while (start <= relative.size()) {
    const auto end = std::min(relative.find('/', start), relative.size());
    if (std::find(skipped.begin(), skipped.end(), relative.substr(start, end - start)) != skipped.end()) return true;
    start = end + 1;
  }
  return false;
}

// The hit a record names, when it may be reported.
std::optional<Hit> acceptedHit(const ApprovedFolder& folder, const std::string& root, const std::string& record,
                               std::set<std::string>& seen) {
  char resolved[PATH_MAX];
  // realpath resolves links and dot segments, so a record that leads out of the folder through a
  // link fails the prefix test, and a record that no longer exists is dropped.
  if (!::realpath(record.c_str(), resolved)) return std::nullopt;
  const std::string absolute = resolved;
  // The trailing slash keeps a root /a/b from accepting /a/bc.
  const std::string prefix = root.ends_with("/") ? root : root + "/";
  if (!absolute.starts_with(prefix)) return std::nullopt;
  const std::string relative = absolute.substr(prefix.size());
  // The folder root itself, denied paths and anything below a skipped directory are not reported.
  if (relative.empty() || LocalPIIGuard::isDeniedPath(relative) || inSkippedDirectory(relative)) return std::nullopt;
  struct stat info {};
  if (::stat(absolute.c_str(), &info) != 0) return std::nullopt;
  // The seen set is shared by all folders of one call, so a file reached through overlapping
  // folders appears once.
  if (!seen.insert(absolute).second) return std::nullopt;
  const std::string extension = fileExtension(relative);
  std::string kind = std::string(searchKindLabel(extension));
  // Directories are reported as folder, except the package formats pages, numbers and rtfd, which
  // keep their document label.
  if (S_ISDIR(info.st_mode)) {
    static const std::set<std::string> packages = {"pages", "numbers", "rtfd"};
    if (!packages.contains(text::lowercased(extension))) kind = "folder";
  }
  const Date modified = Date(std::chrono::duration_cast<Date::duration>(
      std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
  return Hit{folder.id, folder.displayName, relative, absolute, std::move(kind), modified};
}

// The newest hits first, as many as asked for, their paths redacted.
JSONValue spotlightAnswer(const MacSpotlightQuery& query, Found found) {
  // Newest first; equal times fall back to the absolute path, so the order is total and
  // repeatable.
  std::sort(found.hits.begin(), found.hits.end(), [](const Hit& a, const Hit& b) {
    if (a.modified != b.modified) return a.modified > b.modified;
    return a.absolutePath < b.absolutePath;
  });
  const bool moreThanLimit = found.hits.size() > static_cast<std::size_t>(query.limit);
  if (moreThanLimit) found.hits.resize(static_cast<std::size_t>(query.limit));

  std::vector<std::string> paths;
  for (const Hit& hit : found.hits) paths.push_back(hit.path);
  // Only the kept paths are redacted, in one call; a hit counts as redacted when its returned path
  // differs from the original.
  const std::vector<std::string> redacted = LocalPIIGuard::redact(paths);
  int redactedCount = 0;
  JSONValue::Array results;
  for (std::size_t i = 0; i < found.hits.size(); ++i) {
    const Hit& hit = found.hits[i];
    if (redacted[i] != hit.path) ++redactedCount;
    results.emplace_back(JSONValue::Object{{"scopeId", hit.scopeId},
                                           {"folder", hit.folder},
                                           {"path", redacted[i]},
                                           {"kind", hit.kind},
                                           {"modified", ISO8601Timestamp::string(hit.modified)}});
  }
  std::string joined;
  // Terms are joined with single spaces, so a query "a  b!" comes back as "a b".
  for (const std::string& term : query.terms) joined += (joined.empty() ? "" : " ") + term;
  JSONValue::Object result{{"query", joined},
                           {"kind", std::string(rawValue(query.kind))},
                           {"results", std::move(results)},
                           {"truncated", found.truncated || moreThanLimit},
                           {"redactedCount", redactedCount}};
  // unavailableFolders appears only when some folder failed.
  if (!found.unavailable.empty()) {
    JSONValue::Array names;
    for (const std::string& name : found.unavailable) names.emplace_back(name);
    result["unavailableFolders"] = std::move(names);
  }
  return result;
}

}  // namespace

namespace MacInput {

std::vector<std::string> searchTerms(std::string_view query) {
  static constexpr std::string_view kAllowed = "-_.@'+#";
  std::vector<std::string> terms;
  std::string current;
  bool hasAlphanumeric = false;
  const auto flush = [&] {
    // A word is kept only if it has a letter or number, so "--" or "#" alone vanish; after eight
    // words the rest are dropped.
    if (!current.empty() && hasAlphanumeric && terms.size() < kMaxTerms) terms.push_back(current);
    current.clear();
    hasAlphanumeric = false;
  };
  const auto* bytes = reinterpret_cast<const uint8_t*>(query.data());
  const auto length = static_cast<int32_t>(query.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c = 0;
    // U8_NEXT sets c negative for an ill-formed sequence while still advancing i, so invalid bytes
    // act as separators.
    U8_NEXT(bytes, i, length, c);
    const bool alphanumeric = c >= 0 && isAlphanumeric(c);
    if (alphanumeric || (c >= 0 && c < 0x80 && kAllowed.find(static_cast<char>(c)) != std::string_view::npos)) {
      // The character's own bytes from the query are appended, not a re-encoding.
      current.append(query.substr(start, i - start));
      hasAlphanumeric = hasAlphanumeric || alphanumeric;
    } else {
      flush();
    }
  }
  flush();
  return terms;
}

MacSpotlightQuery spotlight(const ToolInput& input) {
  MacSpotlightQuery query;
  query.terms = searchTerms(required(input, "query", 120));
  // A query of punctuation only, such as "-- ##", yields no terms and is rejected.
  if (query.terms.empty()) throw MacCapabilityError::invalidInput("query needs at least one letter or number.");
  if (const auto kind = optional(input, "kind", 20)) {
    const auto parsed = fromRawValue(*kind, kMacSearchKindRawValues);
    if (!parsed) throw MacCapabilityError::invalidInput("kind must be pdf, doc, spreadsheet, presentation or any.");
    query.kind = *parsed;
  }
  query.limit = static_cast<int>(integer(input, "limit", 20, 1, 50));
  query.scopeId = optional(input, "scopeId", 120);
  return query;
}

}  // namespace MacInput

JSONValue MacCapabilityExecutor::spotlightSearch(const ToolInput& input, const std::stop_token& stop) {
  const MacSpotlightQuery query = MacInput::spotlight(input);
  LocalWorkspaceStore& store = *parts_.store;
  // Without any folder the user is asked for one, which is then searched.
  if (store.folders().empty()) store.requestFolderApproval(std::nullopt);

  std::vector<ApprovedFolder> chosen;
  bool folderCut = false;
  // A given scopeId searches only that folder, which must resolve; otherwise every approved folder
  // is searched, up to 12.
  if (query.scopeId) {
    const auto folder = store.resolveFolder(*query.scopeId);
    if (!folder) throw LocalAccessError::unknownScope(*query.scopeId);
    chosen.push_back(*folder);
  } else {
    chosen = store.folders();
    // If the approval request added no folder, the call ends in unknownScope with an empty id.
    if (chosen.empty()) throw LocalAccessError::unknownScope("");
    folderCut = chosen.size() > kMaxFolders;
    if (folderCut) chosen.resize(kMaxFolders);
  }

  Found found = background(stop, [&](const std::stop_token& s) {
    Found result;
    result.truncated = folderCut;
    std::set<std::string> seen;
    // The last failure is kept so that it can be rethrown when every folder failed.
    std::exception_ptr lastError;
    // A folder's walk needs no more hits than the call returns, and one more to
    // know it is truncated.
    const std::unique_ptr<MacSearchRun> run =
        parts_.search->begin(query.terms, query.kind, static_cast<std::size_t>(query.limit));
    for (const ApprovedFolder& folder : chosen) {
      try {
        store.withScopedAccess(folder.id, std::nullopt, false, [&](const FolderScope& scope) {
          const MacFolderSearchResult records = run->search(scope, s);
          // A run that returns more than kMaxRecords paths is cut to that many, and the answer is
          // marked truncated.
          result.truncated = result.truncated || records.truncated || records.paths.size() > MacSearching::kMaxRecords;
          const std::size_t count = std::min(records.paths.size(), MacSearching::kMaxRecords);
          for (std::size_t i = 0; i < count; ++i) {
            // The folder's scope.root bounds the prefix check of each record.
            if (auto hit = acceptedHit(folder, scope.root, records.paths[i], seen)) result.hits.push_back(*hit);
          }
        });
      } catch (const Cancelled&) {
        // Cancellation passes straight through instead of being counted as an unavailable folder.
        throw;
      } catch (const std::exception& error) {
        // Any other error skips only this folder: it is logged and named in unavailableFolders.
        log::warning(log::domain::localtools,
                     std::string("a folder could not be searched (") + error.what() + "); the others are searched");
        result.unavailable.push_back(folder.displayName);
        lastError = std::current_exception();
      }
    }
    // When every chosen folder failed, the last error is rethrown; one success, even with no hits,
    // gives a normal answer.
    if (result.unavailable.size() == chosen.size() && lastError) std::rethrow_exception(lastError);
    return result;
  });

  // Sorting, limiting and redaction happen after all folders, so the limit applies to the merged
  // hits.
  return spotlightAnswer(query, std::move(found));
}

}  // namespace bv
