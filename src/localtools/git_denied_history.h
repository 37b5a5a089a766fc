#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "localtools/git_run.h"

namespace bv {

// What a git read over history covers.
struct GitHistoryScope {
  // Commits the read starts from (object ids), besides every ref and every
  // reflog entry, which are always included.
  std::vector<std::string> commits;
  // For a diff between trees or with the index: its revisions, and
  // "--cached" when it compares with the index, as git diff takes them.
  std::optional<std::vector<std::string>> diff;
};

// Paths that count as denied in such a read although the guard passes their
// names, relative to the repository's top: a renamed or copied denied file.
// A path counts when, anywhere in the history reachable from the scope,
//   - git's rename and copy detection (-M -C --find-copies-harder, no limit)
//     pairs it, in a commit that changes or removes a denied path, with a
//     denied path or a path that already counts, or
//   - it held byte for byte a version that a denied path (or a path that
//     already counts) held, whatever commit it came in with,
// and, for a diff, when that diff itself pairs it so. An exclusion pathspec
// leaves a file out before git looks for renames, so without this the
// destination of a renamed ".env" would show as a new file with the content.
// `place` gives executable, folder, working directory, environment and time
// limit. Throws LocalAccessError when git fails or its listing is too large.
std::set<std::string> gitPathsWithDeniedContent(const GitRun& place, const GitHistoryScope& scope);

}  // namespace bv
