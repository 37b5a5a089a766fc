#pragma once

#include <optional>
#include <string>
#include <vector>

namespace bv {

// A git read that the grammar accepts, as git itself will take its arguments.
struct GitRead {
  std::string subcommand;
  // Everything before "--" in the order given: options, their values and
  // (diff, log, show) revisions; for status and ls-files also their path
  // operands, which git takes as paths wherever they stand.
  std::vector<std::string> head;
  // The revision operands of diff, log and show, as written.
  std::vector<std::string> revisions;
  // Paths for after "--": for diff, log and show the operands before "--"
  // that name existing files, then those after it.
  std::vector<std::string> paths;
  bool comparesWithIndex = false;  // diff --cached or --staged
};

// The read-only grammar of git (see readonly_command_check.h for the
// arguments): the sub-command comes first and is one of status, diff, log,
// show, branch (listing only), rev-parse and ls-files, each with its own
// allow-list. Beyond the allow-lists nothing may name a sensitive path or a
// place outside the folder: not a revision's path ("HEAD:.env", ":.env"), not
// a wildcard or magic pathspec (which could match one), and no option that
// reads a file of patterns. Nor may it show what pathspecs cannot hold back:
// the diff of "status -v", the line history of "log -L" and "--follow" (which
// follow a file into its renames), any ref of "show --all" (which shows what
// each names, contents of files included), a submodule's files, or the raw
// object of a branch ("%(raw)"). nullopt when the grammar refuses.
std::optional<GitRead> parseGitRead(const std::vector<std::string>& args, const std::string& root,
                                    const std::string& workingDirectory);

// Whether git runs without asking: the grammar accepts the arguments and
// unpromptedGitInvocation (git_unprompted.h) can prepare them, with
// /usr/bin/git. Never throws.
bool validateGitInvocation(const std::vector<std::string>& args, const std::string& root,
                           const std::string& workingDirectory);

}  // namespace bv
