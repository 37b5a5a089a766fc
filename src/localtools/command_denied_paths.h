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

}  // namespace bv
