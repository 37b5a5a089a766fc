#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace bv {

// Replaces the file's content in one step: a reader sees the old content or
// the new, never a mix. Missing parent folders are created with mode 0700;
// the file ends with exactly `mode`, whatever the umask or the mode of the
// file it replaces. The temporary file is removed on every failure.
// Throws FileError.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0600);

}  // namespace bv
