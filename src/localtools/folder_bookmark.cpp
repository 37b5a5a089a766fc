/*
 * Makes and checks folder bookmarks as JSON text that holds a resolved path and the folder's
 * device and inode as decimal strings. createFolderBookmark resolves and stats the folder, and
 * decodeIdentity parses a bookmark back, turning anything malformed into none.
 * sameBookmarkedFolder compares identities only, while openBookmarkedFolder resolves the stored
 * path again and accepts it only if the opened descriptor still has the same device and inode.
 */
#include "localtools/folder_bookmark.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <system_error>

#include "core/json/codec.h"
#include "core/text/number_text.h"
#include "localtools/confined_path.h"

namespace bv {
namespace {

// Device and inode are decimal texts: JSON numbers lose 64-bit precision.
std::optional<std::uint64_t> parseDecimal(std::string_view text) {
  std::uint64_t n = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), n);
  // "12x" leaves ptr short of the end and fails, and a value past the uint64 range fails with
  // result_out_of_range.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size() || text.empty()) return std::nullopt;
  return n;
}

struct Identity {
  std::string path;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

std::optional<Identity> decodeIdentity(std::string_view bookmark) {
  try {
    return json::decodeText(bookmark, [](const json::Node& n) -> std::optional<Identity> {
      auto device = parseDecimal(n["device"].string());
      auto inode = parseDecimal(n["inode"].string());
      std::string path = n["path"].string();
      // The path must be absolute; failing any check gives none.
      if (!device || !inode || !path.starts_with('/')) return std::nullopt;
      return Identity{std::move(path), *device, *inode};
    });
  } catch (const json::DecodeError&) {
    // Decode errors also become none, so callers see every unreadable bookmark alike.
    return std::nullopt;
  }
}

}  // namespace

std::string createFolderBookmark(const std::filesystem::path& folder) {
  // Made absolute first, so a relative folder resolves against the current directory. A failed
  // resolution is reported as ELOOP.
  const auto resolved = resolveSymlinks(std::filesystem::absolute(folder).string());
  if (!resolved) throw std::system_error(ELOOP, std::generic_category(), "cannot resolve " + folder.string());
  struct stat info {};
  if (::stat(resolved->c_str(), &info) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot examine " + *resolved);
  }
  // An existing non-directory throws ENOTDIR with the resolved path.
  if (!S_ISDIR(info.st_mode)) throw std::system_error(ENOTDIR, std::generic_category(), *resolved);
  return json::write(json::Object{
      {"device", text::decimal(info.st_dev)},
      {"inode", text::decimal(info.st_ino)},
      {"path", *resolved},
  });
}

bool sameBookmarkedFolder(std::string_view first, std::string_view second) {
  const auto a = decodeIdentity(first);
  const auto b = decodeIdentity(second);
  // Paths are ignored. A bookmark that fails to decode matches nothing, not even itself.
  return a && b && a->device == b->device && a->inode == b->inode;
}

std::optional<BookmarkedFolder> openBookmarkedFolder(std::string_view bookmark) {
  const auto identity = decodeIdentity(bookmark);
  if (!identity) return std::nullopt;
  // The stored path is resolved again because it may have become a link since approval.
  auto root = resolveSymlinks(identity->path);
  if (!root) return std::nullopt;
  // O_PATH opens the folder without needing read permission on it.
  UniqueFd fd(::open(root->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  // Checked on the descriptor itself, so a folder swapped in after the path
  // was resolved is caught as well.
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || info.st_dev != identity->device || info.st_ino != identity->inode) {
    return std::nullopt;
  }
  // The root returned is the path as it resolves now.
  return BookmarkedFolder{std::move(*root), std::move(fd)};
}

}  // namespace bv
