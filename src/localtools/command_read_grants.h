#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "localtools/process_confinement.h"

namespace bv {

// The files a command that runs without the user's approval may read, each
// checked through a descriptor of its own: a regular file inside the
// approved folder `root` (resolved), with one link only, whose path is not
// sensitive. The run is then confined to these very files (see
// ConfinementPolicy::readableFiles), so a name that another process swaps for
// a link to a key or to a file outside, after the check, reads nothing.
//
// Every argument (and the value after "=" of a long option) that names such
// a file, relative to `workingDirectory` or absolute, is granted. For ripgrep,
// which walks folders itself, so is every such file below the working
// directory and below each folder an argument names (links are not followed;
// sensitive names, ".git" and the folders the file search skips are not
// entered), with the ignore files it reads above them; a file with other
// links is never granted, so the search cannot read it. None when the folders to walk hold more files than one run may
// be granted: the command then needs the user's approval.
std::optional<std::vector<CheckedFile>> readGrantsFor(std::string_view command, const std::vector<std::string>& args,
                                                      const std::string& root, const std::string& workingDirectory);

}  // namespace bv
