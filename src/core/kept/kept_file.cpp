#include "core/kept/kept_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "core/files/atomic_write.h"
#include "core/files/directories.h"
#include "core/files/file_error.h"
#include "core/files/unique_fd.h"
#include "core/json/parse.h"
#include "core/json/write.h"
#include "core/log/log.h"
#include "core/time/iso8601.h"

namespace bv {

KeptFileRead readKeptFile(const std::filesystem::path& file, std::uintmax_t maxBytes, std::string& bytes) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  // Nothing there, nor a folder for it.
  if (!fd && (errno == ENOENT || errno == ENOTDIR)) return KeptFileRead::absent;
  // A link, or a socket (which cannot be opened at all).
  if (!fd && (errno == ELOOP || errno == ENXIO)) return KeptFileRead::notRegular;
  if (!fd) throw FileError::fromErrno("open", file, errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throw FileError::fromErrno("stat", file, errno);
  if (!S_ISREG(info.st_mode)) return KeptFileRead::notRegular;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileError::fromErrno("read", file, errno);
    if (n == 0) return KeptFileRead::read;
    bytes.append(chunk, static_cast<std::size_t>(n));
    if (bytes.size() > maxBytes) return KeptFileRead::tooLarge;
  }
}

namespace {

std::filesystem::path asideName(const std::filesystem::path& file, Date when, int attempt) {
  std::string stamp = ISO8601Timestamp::string(when);
  std::erase(stamp, ':');
  std::erase(stamp, '-');
  if (attempt > 1) stamp += "-" + std::to_string(attempt);
  return file.parent_path() / (file.stem().string() + ".unreadable-" + stamp + file.extension().string());
}

// Renames without replacing what stands at `to`; false when something does.
bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  // A file system without the flag: checked, then renamed.
  if (errno == EINVAL) {
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0) return false;
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
  }
  throw FileError::fromErrno("move aside", from, errno);
}

}  // namespace

std::filesystem::path asideFileName(const std::filesystem::path& file, Date when) { return asideName(file, when, 1); }

std::filesystem::path moveAside(const std::filesystem::path& file, Date when) {
  constexpr int kAttempts = 1000;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    const auto aside = asideName(file, when, attempt);
    if (renameNoReplace(file, aside)) return aside;
  }
  throw FileError("cannot move " + quotedPath(file) + " aside: every name for it is taken", file,
                  std::make_error_code(std::errc::file_exists));
}

std::filesystem::path refusedFileName(const std::filesystem::path& file) {
  return file.parent_path() / (file.stem().string() + ".refused" + file.extension().string());
}

std::filesystem::path keepRefusedEntries(const std::filesystem::path& file, const std::vector<json::Value>& refused,
                                         std::uintmax_t maxBytes, Date when) {
  const auto target = refusedFileName(file);
  json::Array kept;
  std::string bytes;
  bool readable = false;
  KeptFileRead read = KeptFileRead::notRegular;
  try {
    read = readKeptFile(target, maxBytes, bytes);
    if (read == KeptFileRead::read) {
      json::Value earlier = json::parse(bytes);
      if (earlier.isArray()) {
        kept = std::move(earlier.asArray());
        readable = true;
      }
    }
  } catch (const std::exception&) {
    // Unreadable (a read or parse failure): set aside below like any other.
  }
  // What the app cannot add to is kept as it is, under another name.
  if (read != KeptFileRead::absent && !readable) {
    const auto aside = moveAside(target, when);
    log::warning(log::domain::core, "the file of refused entries " + quotedPath(target) +
                                        " could not be read; it was moved to " + quotedPath(aside) +
                                        " and a new one begun");
  }

  std::set<std::string> known;
  for (const auto& entry : kept) known.insert(json::write(entry));
  bool added = false;
  for (const auto& entry : refused) {
    if (!known.insert(json::write(entry)).second) continue;
    kept.push_back(entry);
    added = true;
  }
  if (added || !readable) writeFileAtomically(target, json::write(json::Value(std::move(kept))), 0600);
  return target;
}

}  // namespace bv
