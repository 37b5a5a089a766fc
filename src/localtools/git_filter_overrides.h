#pragma once

#include <string>
#include <vector>

#include "localtools/git_run.h"

namespace bv {

// Environment entries that leave every filter driver the configuration seen
// from `place` names (filter.<driver>.clean, .smudge and .process) without a
// program and not required, so that git takes a file's content as it is
// instead of starting the repository's program on it (status and diff clean
// every file whose index entry is stale). Drivers have names of the
// repository's choosing, so they are listed with `git config` in the same
// place and with the same environment as the read that follows; the entries
// are configuration given on the command line, which wins over every file.
// `place` gives executable, folder, working directory and time limit; its
// arguments are ignored. Throws LocalAccessError when git cannot list them.
std::vector<std::string> gitFilterOverrides(const GitRun& place);

}  // namespace bv
