/*
 * Reads and writes files below an approved folder's root descriptor through openBeneath, so no
 * path step follows a symbolic link. statBeneath records what a path holds, and openFileForReading
 * later checks that the file it opens has the same device and inode. readSmallText and readUpTo
 * read at most one byte past a limit, so a caller can tell oversize content apart.
 * openDirectoryCreating walks and creates folders one level at a time, and replaceFileAtomically
 * writes a temporary file in the target's directory and renames it over the target.
 */
#include "localtools/confined_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "core/text/number_text.h"
#include "core/text/utf8.h"
#include "localtools/confined_path.h"
#include "localtools/local_file_error.h"

namespace bv {
namespace {

// Read size per call: 64 KiB, which is also the size of readUpTo's stack buffer.
constexpr std::size_t kChunk = 64 * 1024;

// Short, so that a long target name still leaves room for it.
std::string temporaryName() {
  // All threads share this counter; the atomic increment gives each call in this process a
  // distinct number, and the process id separates processes writing to the same directory.
  static std::atomic<unsigned> counter{0};
  return ".bv-write-" + text::decimal(::getpid()) + "-" + text::decimal(counter.fetch_add(1)) + ".tmp";
}

// Loops because write may take only part of the bytes; each pass drops what was written. False
// leaves errno as the failing write set it.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

// O_PATH opens no content and needs no read permission, so a FIFO or an unreadable file can still
// be described; openBeneath refuses a link as the last component for O_PATH opens too.
std::optional<struct stat> statBeneath(int rootFd, std::string_view relative) {
  const UniqueFd fd = openBeneath(rootFd, relative, O_PATH);
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0) return std::nullopt;
  return info;
}

// O_NONBLOCK keeps a FIFO swapped in since statBeneath from blocking the open; the device and
// inode comparison then refuses it, or any other replacement.
UniqueFd openFileForReading(int rootFd, std::string_view relative, const struct stat& expected) {
  UniqueFd fd = openBeneath(rootFd, relative, O_RDONLY | O_NONBLOCK);
  if (!fd) return fd;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return UniqueFd();
  if (info.st_dev != expected.st_dev || info.st_ino != expected.st_ino || !S_ISREG(info.st_mode)) {
    // The reset comes before errno is set, so closing the descriptor cannot overwrite ESTALE.
    fd.reset();
    errno = ESTALE;
  }
  return fd;
}

std::optional<std::string_view> readSmallText(int rootFd, std::string_view relative, std::size_t limit,
                                              std::string& buffer) {
  const UniqueFd fd = openBeneath(rootFd, relative, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0) return std::nullopt;
  // The size from fstat is checked before reading, so an oversize file costs no read; a file with
  // another hard link is refused here too.
  if (!S_ISREG(info.st_mode) || hasOtherLinks(info) || static_cast<std::size_t>(info.st_size) > limit) {
    return std::nullopt;
  }
  // One byte past the limit gives room to notice a file that grew after fstat: with limit 10, the
  // loop may read 11 bytes and then fails at size > limit. The buffer only grows, so later calls
  // reuse it.
  if (buffer.size() < limit + 1) buffer.resize(limit + 1);
  const auto expected = static_cast<std::size_t>(info.st_size);
  std::size_t size = 0;
  while (size <= limit) {
    // Never asks for more than what is left up to limit + 1. With limit 10 and a 10-byte file,
    // want is 11, read returns 10, size equals the expected 10, and the loop ends without a read
    // that returns 0.
    const std::size_t want = std::min(kChunk, limit + 1 - size);
    const ssize_t n = ::read(fd.get(), buffer.data() + size, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    // Checked per chunk, so a binary file is dropped at its first zero byte without reading the
    // rest.
    if (std::memchr(buffer.data() + size, '\0', static_cast<std::size_t>(n)) != nullptr) return std::nullopt;
    size += static_cast<std::size_t>(n);
    // A short read that ends where the file's size said is its end: no
    // further call to learn it.
    if (static_cast<std::size_t>(n) < want && size == expected) break;
  }
  if (size > limit) return std::nullopt;
  const std::string_view text(buffer.data(), size);
  // The returned view stays valid only until buffer is next changed.
  if (!text::isValidUTF8(text)) return std::nullopt;
  return text;
}

// Reads until end of file or until content holds limit + 1 bytes, whichever comes first; the
// caller compares the size with limit.
std::optional<std::string> readUpTo(int fd, std::size_t limit) {
  std::string content;
  char buffer[kChunk];
  while (content.size() <= limit) {
    const size_t want = std::min(sizeof buffer, limit + 1 - content.size());
    const ssize_t n = ::read(fd, buffer, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  return content;
}

UniqueFd openDirectoryCreating(int rootFd, std::string_view relative) {
  // Starts from the root itself, as an O_PATH descriptor that only anchors the relative opens
  // below.
  UniqueFd current(::openat(rootFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!current) throw LocalFileError("open the folder", ".", errno);
  std::string reached;
  for (std::string_view piece : pathComponents(relative)) {
    const std::string name(piece);
    // reached names the path up to the current level, for the error message.
    reached = reached.empty() ? name : reached + "/" + name;
    if (name == "." || name == "..") throw LocalFileError("create the folder", reached, EINVAL);
    // O_NOFOLLOW with O_DIRECTORY makes a link at any level fail instead of leading elsewhere.
    UniqueFd next(::openat(current.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next && errno == ENOENT) {
      // EEXIST means another process created the folder between the open and mkdirat; the reopen
      // below then uses it. The 0777 mode is narrowed by the umask.
      if (::mkdirat(current.get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
        throw LocalFileError("create the folder", reached, errno);
      }
      next.reset(::openat(current.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!next) throw LocalFileError("create the folder", reached, errno);
    // Moving releases the previous level's descriptor, so only one is held at a time.
    current = std::move(next);
  }
  return current;
}

void replaceFileAtomically(int dirFd, const std::string& name, std::string_view bytes, std::string_view shownPath) {
  struct stat existing {};
  // AT_SYMLINK_NOFOLLOW describes a link itself, so a link's mode is not copied, and the rename
  // replaces the link entry rather than its target.
  const bool replacing = ::fstatat(dirFd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  if (replacing && S_ISDIR(existing.st_mode)) throw LocalFileError("write", shownPath, EISDIR);

  std::string temporary;
  UniqueFd file;
  // O_EXCL fails on any existing name, so a leftover or concurrent temporary file is skipped and a
  // fresh name is tried; other errors stop at once. After 100 clashes the write fails with EEXIST.
  for (int attempt = 0; attempt < 100 && !file; ++attempt) {
    temporary = temporaryName();
    file.reset(::openat(dirFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file && errno != EEXIST) throw LocalFileError("write", shownPath, errno);
  }
  if (!file) throw LocalFileError("write", shownPath, EEXIST);

  // Closes and removes the temporary file before throwing, so a failed write leaves the target
  // untouched.
  const auto fail = [&](int error) {
    file.reset();
    ::unlinkat(dirFd, temporary.c_str(), 0);
    throw LocalFileError("write", shownPath, error);
  };
  // The mode first: content of a private file is never readable under the
  // default mode, not even while it is being written.
  if (replacing && S_ISREG(existing.st_mode) && ::fchmod(file.get(), existing.st_mode & 07777) != 0) fail(errno);
  if (!writeAll(file.get(), bytes)) fail(errno);
  // fsync comes before renameat so the name never points at content that is still only in memory.
  if (::fsync(file.get()) != 0) fail(errno);
  // renameat within one directory replaces the entry in a single step.
  if (::renameat(dirFd, temporary.c_str(), dirFd, name.c_str()) != 0) fail(errno);
}

}  // namespace bv
