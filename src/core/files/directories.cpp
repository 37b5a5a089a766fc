#include "core/files/directories.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "core/files/file_error.h"

namespace bv {
namespace {

constexpr mode_t kFolderMode = 0700;

// Opens one level below `parent`, creating it when it is missing.
UniqueFd openOrCreateLevel(int parent, const std::string& name, const std::filesystem::path& walked) {
  constexpr int kFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  int fd = ::openat(parent, name.c_str(), kFlags);
  if (fd < 0 && errno == ENOENT) {
    if (::mkdirat(parent, name.c_str(), kFolderMode) == 0) {
      // mkdir applies the umask; the folder must be exactly 0700.
      if (::fchmodat(parent, name.c_str(), kFolderMode, 0) != 0) {
        throw FileError::fromErrno("set the mode of folder", walked, errno);
      }
    } else if (errno != EEXIST) {
      throw FileError::fromErrno("create folder", walked, errno);
    }
    fd = ::openat(parent, name.c_str(), kFlags);
  }
  if (fd < 0) throw FileError::fromErrno("open folder", walked, errno);
  return UniqueFd(fd);
}

}  // namespace

UniqueFd openDirectoryCreatingMissing(const std::filesystem::path& directory) {
  const std::filesystem::path target = directory.empty() ? "." : directory;
  UniqueFd current;
  int base = AT_FDCWD;
  std::filesystem::path walked;
  for (const auto& part : target) {
    if (part == "/") {
      current.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!current) throw FileError::fromErrno("open folder", "/", errno);
      walked = "/";
    } else if (part.empty()) {
      continue;  // a trailing separator
    } else {
      walked /= part;
      current = openOrCreateLevel(base, part.string(), walked);
    }
    base = current.get();
  }
  // The walk holds path-only descriptors; fsync needs a readable one.
  const int fd = ::openat(base, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw FileError::fromErrno("open folder", target, errno);
  return UniqueFd(fd);
}

}  // namespace bv
