/*
 * Reads a whole file through one descriptor in 64 KiB chunks, retrying any read broken by a
 * signal. readFileIfExists differs from readFile only in turning ENOENT at open into none.
 */
#include "core/files/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/files/file_error.h"
#include "core/files/unique_fd.h"

namespace bv {
namespace {

constexpr size_t kChunk = 64 * 1024;

std::string readAll(int fd, const std::filesystem::path& path) {
  std::string content;
  struct stat info {};
  // The fstat size only reserves space; reading until end of file decides the length, so a file
  // that changes size is still read to its end. Pipes, or a failing fstat, skip the reserve.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    content.reserve(static_cast<size_t>(info.st_size));
  }
  char buffer[kChunk];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw FileError::fromErrno("read", path, errno);
    }
    if (got == 0) return content;
    content.append(buffer, static_cast<size_t>(got));
  }
}

}  // namespace

std::optional<std::string> readFileIfExists(const std::filesystem::path& path) {
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) {
    if (errno == ENOENT) return std::nullopt;
    throw FileError::fromErrno("read", path, errno);
  }
  return readAll(file.get(), path);
}

std::string readFile(const std::filesystem::path& path) {
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) throw FileError::fromErrno("read", path, errno);
  return readAll(file.get(), path);
}

}  // namespace bv
