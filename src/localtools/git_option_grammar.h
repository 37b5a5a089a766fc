#pragma once

#include <string>
#include <vector>

namespace bv {

// The read-only grammar of git (see readonly_command_check.h for the
// arguments): the sub-command comes first and is one of status, diff, log,
// show, branch (listing only), rev-parse and ls-files, each with its own
// allow-list. Beyond the allow-lists nothing may name a sensitive path or a
// place outside the folder: not a revision's path ("HEAD:.env", ":.env", the
// file of "-L …:file"), not a wildcard or magic pathspec (which could match
// one), and no option that reads a file of patterns.
bool validateGitInvocation(const std::vector<std::string>& args, const std::string& root,
                           const std::string& workingDirectory);

// The sub-command validators take the arguments after the sub-command.
bool validateGitStatusInvocation(const std::vector<std::string>& args, const std::string& root,
                                 const std::string& workingDirectory);
bool validateGitDiffLikeInvocation(const std::vector<std::string>& args, const std::string& root,
                                   const std::string& workingDirectory);
bool validateGitBranchInvocation(const std::vector<std::string>& args);
bool validateGitRevParseInvocation(const std::vector<std::string>& args);
bool validateGitLsFilesInvocation(const std::vector<std::string>& args, const std::string& root,
                                  const std::string& workingDirectory);

}  // namespace bv
