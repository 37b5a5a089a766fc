#pragma once

#include <optional>
#include <string>
#include <vector>

#include "localtools/git_option_grammar.h"
#include "localtools/git_run.h"

namespace bv {

// A git read ready to run.
struct GitInvocation {
  std::vector<std::string> arguments;    // hardened (hardenedGitArguments), without "-C"
  std::vector<std::string> environment;  // beyond hardenedGitEnvironment()
};

// Prepares a read the grammar accepted so that it shows nothing of a denied
// file and starts no program the repository configures:
//   - every read that takes pathspecs (status, diff, log, show, ls-files)
//     gets, after "--" and its own paths, exclusions of every denied name
//     (deniedGitExclusions()) and, for reads of history (log, show, and diff
//     of revisions or of the index), of every path that received a denied
//     file's content by a rename or copy (gitPathsWithDeniedContent());
//   - diff, log and show may name commits only: each revision operand (both
//     sides of a range; HEAD when log or show names none) is resolved by git,
//     and one that names a file's content or a folder (a blob, a tree, a tag
//     of either, "rev:path") fails. Operands that name nothing are left for
//     git to refuse;
//   - every filter driver is left without a program (gitFilterOverrides()),
//     and status and diff do not look into submodules' work trees, which a
//     git with the submodule's own configuration would do.
// `place` gives the executable, the folder, the working directory and the
// time limit of each git the preparation runs. Throws LocalAccessError when a
// revision names something else than a commit or when git fails.
GitInvocation guardedGitInvocation(const GitRun& place, const GitRead& read);

// The command tool's git without asking the user: the grammar (git_option_
// grammar.h) accepts the arguments and guardedGitInvocation prepares them.
// nullopt otherwise, also when the preparation failed: the user is asked
// instead. Never throws.
std::optional<GitInvocation> unpromptedGitInvocation(const GitRun& place, const std::vector<std::string>& args);

}  // namespace bv
