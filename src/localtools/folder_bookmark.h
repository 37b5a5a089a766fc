#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/files/unique_fd.h"

namespace bv {

// A durable reference to an approved folder: its absolute path with symbolic
// links resolved, and the device and inode it had when it was approved.

// The bookmark bytes of an existing folder. Throws std::system_error when the
// folder cannot be examined or is not a folder.
std::string createFolderBookmark(const std::filesystem::path& folder);

// Whether two bookmarks name the same folder (device and inode), whatever
// path each was made from. Reads nothing from disk.
bool sameBookmarkedFolder(std::string_view first, std::string_view second);

// A bookmarked folder, opened.
struct BookmarkedFolder {
  std::string root;  // symbolic links resolved
  UniqueFd fd;       // O_PATH descriptor of that very folder
};

// Opens the folder that the bookmark names. None when the bytes are no
// bookmark, the folder is gone, or another folder now stands at its path: a
// replaced folder is never taken for the approved one.
std::optional<BookmarkedFolder> openBookmarkedFolder(std::string_view bookmark);

}  // namespace bv
