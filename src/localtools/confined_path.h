#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/unique_fd.h"

namespace bv {

// The path with symbolic links resolved in every component that exists, "."
// and ".." folded and repeated or trailing "/" removed; the part below the
// first missing component is kept as written. None for a link loop. Only
// reads link texts and file kinds, never file content. `absolutePath` must
// begin with "/".
std::optional<std::string> resolveSymlinks(std::string_view absolutePath);

// The non-empty components of a "/" separated path.
std::vector<std::string_view> pathComponents(std::string_view path);

// `path` relative to `root` when it is `root` ("") or lies below it; none
// when it lies outside. Both must be resolved absolute paths.
std::optional<std::string> relativeToRoot(std::string_view root, std::string_view path);

// Opens `relative` (components without "." or "..", "" for the folder itself)
// below the folder `rootFd`, following no symbolic link on the way: a link
// swapped in after a path was checked fails the open (ELOOP or ENOTDIR)
// instead of leading outside. Returns an invalid descriptor with errno set on
// failure. An O_PATH open of a link fails too.
UniqueFd openBeneath(int rootFd, std::string_view relative, int flags, mode_t mode = 0);

}  // namespace bv
