#pragma once

#include <filesystem>

namespace bv {

// Throws FileError unless the path is a real folder (not a symbolic link to
// one) owned by the current user with mode 0700.
void checkPrivateDirectory(const std::filesystem::path& path);

// Creates the folder and every missing level above it with mode 0700, then
// checks the folder as checkPrivateDirectory does. An existing folder with
// another mode or owner is refused, not changed.
void ensurePrivateDirectory(const std::filesystem::path& path);

}  // namespace bv
