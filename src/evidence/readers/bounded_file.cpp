/*
 * Reads the whole of a regular file, up to a byte bound, into a string for the evidence readers.
 * Anything else, or anything larger, is refused with a LocalFileError that names the file. The
 * open cannot block, and the size is checked twice: once from fstat before any read, and again
 * while reading. megabytesText formats the bound for that error's text.
 */
#include "evidence/readers/bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/files/unique_fd.h"
#include "evidence/local_file_error.h"

namespace bv {

// Whole megabytes, rounded down: 1,572,864 bytes gives "1 MB".
std::string megabytesText(std::uintmax_t bytes) { return std::to_string(bytes / (1024 * 1024)) + " MB"; }

std::string readBoundedFile(const std::filesystem::path& file, const std::string& name, std::uintmax_t maxBytes) {
  // Non-blocking, so that opening a FIFO cannot hang the reader.
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) throw LocalFileError::unreadable(name, std::string("it could not be opened (") + std::strerror(errno) + ")");
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    throw LocalFileError::unreadable(name, "it is not a regular file");
  }
  const auto tooLarge = [&] {
    return LocalFileError::unreadable(
        name, "it is larger than " + megabytesText(maxBytes) + ", the most this kind of file may be");
  };
  // Refused up front, so a file already too large never gets a buffer.
  if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) throw tooLarge();
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t got = 0;
  // Reads on past the size it had, so a file that grew meanwhile is noticed.
  for (;;) {
    // The buffer is full: it grows by 4096 so that read can report end of file, or more bytes than
    // fstat showed.
    if (got == bytes.size()) bytes.resize(bytes.size() + 4096);
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      throw LocalFileError::unreadable(name, std::string("it could not be read (") + std::strerror(errno) + ")");
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    // Catches a file that grew past the bound after fstat.
    if (got > maxBytes) throw tooLarge();
  }
  // Drops the unused slack from the last grow.
  bytes.resize(got);
  return bytes;
}

}  // namespace bv
