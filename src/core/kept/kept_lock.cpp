#include "core/kept/kept_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <fstream>
#include <string_view>

#include "core/concurrency/sleeper.h"
#include "core/files/directories.h"
#include "core/kept/kept_file.h"

namespace bv {

namespace {

// Polled rather than waited on: a copy stopped while it holds a lock would
// otherwise hold this one for ever.
constexpr double kPollSeconds = 0.02;

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the kernel lists a lock on a file of inode `inode`. By the inode
// alone: the device numbers there need not be those stat gives, and a lock
// on another file system's same inode only makes the repair wait.
bool kernelListsLockOn(ino_t inode) {
  std::ifstream locks("/proc/locks");
  // Not to be read: nobody can tell.
  if (!locks) return true;
  std::string line;
  while (std::getline(locks, line)) {
    // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:10954548 0 EOF"
    std::size_t start = 0;
    while (start < line.size()) {
      const std::size_t end = std::min(line.find(' ', start), line.size());
      const std::string_view word(line.data() + start, end - start);
      const std::size_t last = word.rfind(':');
      if (last != std::string_view::npos && word.find(':') < last) {
        unsigned long long listed = 0;
        const auto digits = word.substr(last + 1);
        const auto [at, error] = std::from_chars(digits.data(), digits.data() + digits.size(), listed);
        if (error == std::errc() && at == digits.data() + digits.size() && listed == inode) return true;
      }
      start = end + 1;
    }
  }
  return false;
}

// Whether a running copy may hold a lock on the file `name` in `folder`.
bool fileLockMayBeHeld(int folder, const std::string& name, const struct stat& standing) {
  const UniqueFd opened(::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK));
  struct stat info {};
  if (!opened || ::fstat(opened.get(), &info) != 0 || !sameFile(info, standing)) {
    return kernelListsLockOn(standing.st_ino);
  }
  // Any holder's exclusive lock refuses a shared one; this one goes with
  // the descriptor.
  int result = 0;
  do {
    result = ::flock(opened.get(), LOCK_SH | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result != 0 && errno == EWOULDBLOCK;
}

// Gives what stands at `name` in `folder` its owner's access back when it is
// this user's own file or folder; false when it is not, or it failed.
bool restoreOwnerAccess(int folder, const std::string& name) {
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || info.st_uid != ::geteuid()) return false;
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return false;
  const mode_t mode = S_ISDIR(info.st_mode) ? 0700 : 0600;
  return ::fchmodat(folder, name.c_str(), mode, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

bool lockMayBeHeldAt(int folder, const std::string& name) {
  struct stat standing {};
  if (::fstatat(folder, name.c_str(), &standing, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (S_ISREG(standing.st_mode)) return fileLockMayBeHeld(folder, name, standing);
  // A link, a FIFO or a socket: no lock is taken through one.
  if (!S_ISDIR(standing.st_mode)) return false;
  const UniqueFd inside(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // Another user's folder this user cannot read is none a copy of theirs
  // could have locked a file in; their own may hold anything.
  if (!inside) return standing.st_uid == ::geteuid();
  DIR* listing = ::fdopendir(::dup(inside.get()));
  if (!listing) return true;
  bool held = false;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string entryName = entry->d_name;
    struct stat info {};
    if (entryName == "." || entryName == ".." ||
        ::fstatat(inside.get(), entryName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) {
      continue;
    }
    if (fileLockMayBeHeld(inside.get(), entryName, info)) {
      held = true;
      break;
    }
  }
  ::closedir(listing);
  return held;
}

bool lockFileUsable(int folder, const std::string& name) {
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
         ::faccessat(folder, name.c_str(), R_OK | W_OK, AT_EACCESS) == 0;
}

bool lockFolderUsable(int parent, const std::string& name) {
  struct stat info {};
  if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         ::faccessat(parent, name.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool standsAbsent(int folder, const std::string& name) {
  struct stat info {};
  return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

LockTry tryLockAt(int folder, const std::string& name, bool create, UniqueFd& fd) {
  const std::filesystem::path shown = name;
  // Another copy that removes or replaces the file between the open and the
  // check sends this one round again; a few rounds settle it.
  constexpr int kRounds = 100;
  for (int round = 0; round < kRounds; ++round) {
    UniqueFd opened(::openat(folder, name.c_str(),
                             O_RDWR | (create ? O_CREAT : 0) | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600));
    if (!opened) {
      if (errno == ENOENT && !create) return LockTry::absent;
      if (errno == ENOENT) continue;
      if (errno == EISDIR || errno == ELOOP || errno == EACCES || errno == EPERM || errno == ENXIO) {
        return LockTry::unusable;
      }
      throw FileError::fromErrno("open", shown, errno);
    }
    struct stat locked {};
    if (::fstat(opened.get(), &locked) != 0) throw FileError::fromErrno("stat", shown, errno);
    // Opened for reading and writing: lockFileUsable's test, on the file
    // opened (the name may be removed meanwhile, which the round checks).
    if (!S_ISREG(locked.st_mode) || locked.st_uid != ::geteuid()) return LockTry::unusable;
    int result = 0;
    do {
      result = ::flock(opened.get(), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0 && errno == EWOULDBLOCK) return LockTry::busy;
    if (result != 0) throw FileError::fromErrno("lock", shown, errno);
    struct stat standing {};
    if (::fstatat(folder, name.c_str(), &standing, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(standing, locked)) continue;
    fd = std::move(opened);
    return LockTry::held;
  }
  throw FileError("the lock file " + quotedPath(shown) + " kept being replaced while it was locked", shown,
                  std::make_error_code(std::errc::resource_unavailable_try_again));
}

std::optional<std::filesystem::path> repairAt(int folder, const std::filesystem::path& path, double waitSeconds,
                                              std::stop_token stop,
                                              const std::function<bool(int folder, const std::string& name)>& usable) {
  const std::string name = path.filename().string();
  // The folder's lock, on a description of its own: taken by repairs alone.
  UniqueFd turn(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!turn) throw FileError::fromErrno("open", path.parent_path(), errno);
  RealSleeper sleeper;
  bool held = false;
  for (double waited = 0;; waited += kPollSeconds) {
    if (::flock(turn.get(), LOCK_EX | LOCK_NB) == 0) {
      if (usable(folder, name)) return std::nullopt;
      held = lockMayBeHeldAt(folder, name);
      if (!held) return moveAside(path, std::chrono::system_clock::now());
      // Moved, a running copy's lock would count no more: mended in place
      // when it is this user's, else left to its holder.
      if (restoreOwnerAccess(folder, name) && usable(folder, name)) return std::nullopt;
      ::flock(turn.get(), LOCK_UN);
    } else if (errno == EINTR) {
      continue;
    } else if (errno != EWOULDBLOCK) {
      throw FileError::fromErrno("lock", path.parent_path(), errno);
    }
    if (waited >= waitSeconds) {
      throw KeptFileLock::LockBusy(
          held ? "a running copy of the app holds a lock on " + quotedPath(path) +
                     ", which this user can\xE2\x80\x99t use; it is left in place"
               : "another running copy of the app held " + quotedPath(path.parent_path()) + " longer than the wait",
          path, std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    sleeper.sleep(kPollSeconds, stop);
  }
}

std::filesystem::path KeptFileLock::lockFileName(const std::filesystem::path& file) {
  return file.parent_path() / (file.filename().string() + ".lock");
}

KeptFileLock::KeptFileLock(const std::filesystem::path& file, double waitSeconds, std::stop_token stop) {
  const UniqueFd folder = openDirectoryCreatingMissing(file.parent_path());
  const auto lockFile = lockFileName(file);
  const std::string name = lockFile.filename().string();
  // What may stay: a lock file this user can use, or nothing (it is made then).
  const auto usable = [](int at, const std::string& entry) {
    return standsAbsent(at, entry) || lockFileUsable(at, entry);
  };
  RealSleeper sleeper;
  bool repaired = false;
  for (double waited = 0;;) {
    switch (tryLockAt(folder.get(), name, true, fd_)) {
      case LockTry::held: return;
      case LockTry::absent: continue;
      case LockTry::unusable:
        // Once: what stands there is kept under another name, and a lock
        // file of this user's takes its place.
        if (repaired) {
          throw FileError("cannot use the lock file " + quotedPath(lockFile), lockFile,
                          std::make_error_code(std::errc::permission_denied));
        }
        // None when another copy repaired it first.
        replaced_ = repairAt(folder.get(), lockFile, waitSeconds, stop, usable);
        repaired = true;
        continue;
      case LockTry::busy:
        if (waited >= waitSeconds) {
          throw LockBusy("another running copy of the app held " + quotedPath(lockFile) + " longer than the wait",
                         lockFile, std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        sleeper.sleep(kPollSeconds, stop);
        waited += kPollSeconds;
        continue;
    }
  }
}

}  // namespace bv
