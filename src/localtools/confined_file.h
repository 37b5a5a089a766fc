#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/files/unique_fd.h"
#include "localtools/local_access_error.h"

namespace bv {

// File operations below an approved folder's root descriptor, on resolved
// relative paths (see openBeneath): no symbolic link is ever followed.

// What lies at the path; none when nothing can be reached there.
std::optional<struct stat> statBeneath(int rootFd, std::string_view relative);

// A regular file with other names elsewhere may be a file outside the folder
// linked in; its content is never read.
inline bool hasOtherLinks(const struct stat& info) { return S_ISREG(info.st_mode) && info.st_nlink > 1; }

// The refusal of such a file, by the path the caller gave.
inline LocalAccessError multiplyLinkedFile(const std::string& path) {
  return LocalAccessError::unreadable("File “" + path +
                                      "” has more than one hard link and may be a file from outside the approved "
                                      "folder, so the local tools leave it alone.");
}

// Opens the regular file `expected` describes for reading (never blocking on a
// FIFO); fails with errno ESTALE when another file took its place.
UniqueFd openFileForReading(int rootFd, std::string_view relative, const struct stat& expected);

// The content of the file at `relative` when it is small text: a regular
// file with no other links (see hasOtherLinks), at most `limit` bytes, no zero
// byte, valid UTF-8. None otherwise, also when it cannot be read. Call it only
// for what was seen to be a regular file: anything else found there instead is
// opened without blocking (a FIFO) but never read. The view is into `buffer`,
// reused between calls; reading ends at the first block that shows a file
// unfit.
std::optional<std::string_view> readSmallText(int rootFd, std::string_view relative, std::size_t limit,
                                              std::string& buffer);

// At most `limit` + 1 bytes, so that a caller can tell a file over the limit;
// none with errno set when reading fails.
std::optional<std::string> readUpTo(int fd, std::size_t limit);

// Opens the directory `relative`, creating every missing level with default
// permissions. Throws LocalFileError naming the level that failed.
UniqueFd openDirectoryCreating(int rootFd, std::string_view relative);

// Replaces `name` in the directory in one step: readers see the old content or
// the new, never a mix. A replaced file keeps its permissions; a new one gets
// the default ones. Throws LocalFileError("write", shownPath, ...).
void replaceFileAtomically(int dirFd, const std::string& name, std::string_view bytes, std::string_view shownPath);

}  // namespace bv
