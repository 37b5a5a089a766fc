#include "core/files/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "core/crypto/hex.h"
#include "core/crypto/random.h"
#include "core/files/directories.h"
#include "core/files/file_error.h"
#include "core/scope/scope_guard.h"

namespace bv {
namespace {

constexpr int kNameAttempts = 8;
// Keeps the temporary name within NAME_MAX for any target name.
constexpr size_t kNamePrefixLength = 64;

std::string temporaryName(const std::string& targetName) {
  const std::string suffix = secureRandomBytes(6);
  return "." + targetName.substr(0, kNamePrefixLength) + "." +
         hexLower({reinterpret_cast<const uint8_t*>(suffix.data()), suffix.size()}) + ".tmp";
}

void writeAll(int fd, std::string_view bytes, const std::filesystem::path& path) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw FileError::fromErrno("write", path, errno);
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

}  // namespace

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  const std::filesystem::path name = path.filename();
  if (name.empty() || name == "." || name == "..") {
    throw FileError("cannot write " + quotedPath(path) + ": not a file path", path,
                    std::make_error_code(std::errc::invalid_argument));
  }
  mode &= 07777;
  const UniqueFd directory = openDirectoryCreatingMissing(path.parent_path());

  UniqueFd file;
  std::string tempName;
  for (int attempt = 1; !file; ++attempt) {
    tempName = temporaryName(name.string());
    file.reset(::openat(directory.get(), tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (!file && (errno != EEXIST || attempt == kNameAttempts)) {
      throw FileError::fromErrno("create a temporary file to write", path, errno);
    }
  }
  // Unlinked unless the write gets as far as the rename.
  ScopeGuard removeTemporary([&] { ::unlinkat(directory.get(), tempName.c_str(), 0); });

  // The umask narrowed the creation mode.
  if (::fchmod(file.get(), mode) != 0) throw FileError::fromErrno("set the mode of", path, errno);
  writeAll(file.get(), bytes, path);
  if (::fsync(file.get()) != 0) throw FileError::fromErrno("write", path, errno);
  // After fsync a failing close loses nothing; on Linux the descriptor is gone either way.
  ::close(file.release());

  if (::renameat(directory.get(), tempName.c_str(), directory.get(), name.c_str()) != 0) {
    throw FileError::fromErrno("replace", path, errno);
  }
  removeTemporary.dismiss();

  // Makes the rename itself durable. Some file systems cannot sync a folder
  // (EINVAL); the content is in place all the same.
  if (::fsync(directory.get()) != 0 && errno != EINVAL) {
    throw FileError::fromErrno("write the folder of", path, errno);
  }
}

}  // namespace bv
