#pragma once

#include <filesystem>

#include "core/files/unique_fd.h"

namespace bv {

// Opens the folder for reading (usable with the *at calls and fsync),
// creating every missing level with mode 0700 whatever the umask. Existing
// levels are left as they are, symbolic links included. Throws FileError.
UniqueFd openDirectoryCreatingMissing(const std::filesystem::path& directory);

}  // namespace bv
