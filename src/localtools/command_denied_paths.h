#pragma once

#include <string>
#include <vector>

namespace bv {

// What LocalPIIGuard::isDeniedPath refuses, written as gitignore-style globs
// for tools that walk folders themselves (ripgrep): every denied name, name
// beginning, extension and folder, matched without letter case at any depth,
// and the denied pairs of folder and name.
//
// TODO(lead): build these from the guard's own tables (deniedFileNames,
// deniedExtensions, deniedDirectories and the component pairs) once
// local_pii_guard.h exposes them. Until then the ripgrep exclusion test runs
// real ripgrep over a folder of every denied form and near miss and compares
// what it searches with the guard's answer, so the two cannot drift apart
// unnoticed.
const std::vector<std::string>& deniedPathGlobs();

}  // namespace bv
