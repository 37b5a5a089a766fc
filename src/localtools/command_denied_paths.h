#pragma once

#include <string>
#include <vector>

namespace bv {

// What LocalPIIGuard::isDeniedPath refuses, written as gitignore-style globs
// for tools that walk folders themselves (ripgrep), built from the guard's
// own tables: every denied name, name beginning, extension and folder at any
// depth, and the denied pairs of folder and name. Meant to be matched without
// letter case.
const std::vector<std::string>& deniedPathGlobs();

// The same as git pathspecs, anchored at the repository's top and matching at
// any depth, the match itself and everything below it, in every letter case
// the guard folds: ASCII case, and the Kelvin sign, which the guard lowers to
// "k" but git does not fold. deniedGitPathspecs() selects those paths,
// deniedGitExclusions() leaves them out.
const std::vector<std::string>& deniedGitPathspecs();
const std::vector<std::string>& deniedGitExclusions();

// A pathspec that leaves out exactly `path` (relative to the repository's top).
std::string gitExclusionOf(const std::string& path);

}  // namespace bv
