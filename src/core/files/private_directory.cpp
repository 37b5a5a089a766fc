/*
 * Verifies that a folder is private, and can create missing folders first. checkPrivateDirectory
 * uses lstat so that a symbolic link is refused rather than followed, then checks the type, the
 * owner against the effective user id, and the permission bits. ensurePrivateDirectory creates
 * only missing levels, so an existing wrong mode is reported, not repaired.
 */
#include "core/files/private_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>

#include "core/files/directories.h"
#include "core/files/file_error.h"

namespace bv {
namespace {

constexpr mode_t kPrivateMode = 0700;

std::string octal(mode_t mode) {
  char digits[16];
  auto result = std::to_chars(digits, digits + sizeof digits, static_cast<unsigned>(mode), 8);
  // to_chars writes base 8 without a prefix, so mode 0755 becomes "755" and the text returned is
  // "0755".
  return "0" + std::string(digits, result.ptr);
}

FileError refused(const std::filesystem::path& path, const std::string& why) {
  return FileError(quotedPath(path) + " is not a private folder: " + why, path);
}

}  // namespace

void checkPrivateDirectory(const std::filesystem::path& path) {
  // "link/" would make lstat follow the link.
  const std::filesystem::path entry = path.has_filename() ? path : path.parent_path();
  struct stat info {};
  if (::lstat(entry.c_str(), &info) != 0) throw FileError::fromErrno("check folder", path, errno);
  if (S_ISLNK(info.st_mode)) throw refused(path, "it is a symbolic link");
  if (!S_ISDIR(info.st_mode)) throw refused(path, "it is not a folder");
  if (info.st_uid != ::geteuid()) throw refused(path, "it belongs to another user");
  const mode_t mode = info.st_mode & 07777;
  if (mode != kPrivateMode) throw refused(path, "its mode is " + octal(mode) + ", not 0700");
}

void ensurePrivateDirectory(const std::filesystem::path& path) {
  openDirectoryCreatingMissing(path);
  checkPrivateDirectory(path);
}

}  // namespace bv
