#pragma once

#include <string>
#include <vector>

namespace bv {

// The read-only grammars of grep and ripgrep (see readonly_command_check.h
// for the arguments). True only when every option is on the allow-list, every
// value-taking option has its value, and every path and pattern file passes
// the path check. Walks that would leave the folder or enter hidden or
// ignored places are never read-only: grep's recursion, ripgrep's --hidden,
// --no-ignore(-vcs), --follow and their letters.
bool validateGrepInvocation(const std::vector<std::string>& args, const std::string& root,
                            const std::string& workingDirectory);
bool validateRipgrepInvocation(const std::vector<std::string>& args, const std::string& root,
                               const std::string& workingDirectory);

// The arguments a read-only ripgrep runs with: no configuration file (it may
// add options the grammar never saw), and every sensitive name excluded from
// the walk, ahead of the agent's arguments. ripgrep applies these exclusions
// after its own and the agent's globs and ignore files, so no glob, type or
// .gitignore entry can bring a sensitive file back into the search.
std::vector<std::string> hardenedRipgrepArguments(const std::vector<std::string>& args);

}  // namespace bv
