#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "core/files/file_error.h"
#include "core/files/unique_fd.h"

namespace bv {

// Locks that running copies of the app sharing the data folder take on the
// files they keep there. A lock counts only on the file that stands at its
// name once locked (same device and inode): a lock file removed or replaced
// meanwhile is let go and the name tried again. Only a repair puts anything
// at a lock's name in place of what stood there, and repairs take turns
// under the folder's own lock, so no copy moves aside the lock file another
// copy made and holds. Nor is anything a running copy holds a lock on moved
// at all, however unusable it has become since.

enum class LockTry { held, busy, unusable, absent };

// The one test of what a lock stands on, for the lock and the repair alike:
// a regular file of this user's that they may read and write (a file of
// their own made read-only is as unusable as another user's).
bool lockFileUsable(int folder, const std::string& name);
// A folder of lock files (the owners' folder): a folder of this user's that
// they may make files in.
bool lockFolderUsable(int parent, const std::string& name);
// Nothing stands at `name` in `folder`.
bool standsAbsent(int folder, const std::string& name);

// Whether a running copy may hold a lock on what stands at `name` in
// `folder`: on the file itself, or on a file in the folder there. One that
// cannot be opened is looked up among the kernel's locks; a folder of this
// user's that cannot be read counts as held (nobody can tell).
bool lockMayBeHeldAt(int folder, const std::string& name);

// Tries once to lock `name` in the open folder `folder` exclusively: an
// owner-only regular file of this user, made when `create` and missing.
// `held` leaves the locked descriptor in `fd`; `unusable` when what stands
// there cannot be locked by this user (a folder, a link, a FIFO, a file
// lockFileUsable refuses). Throws FileError.
LockTry tryLockAt(int folder, const std::string& name, bool create, UniqueFd& fd);

// Moves what stands at `name` in `folder` (its path `path`) aside, unless,
// by the time the folder's lock is held, `usable` says it may stay (another
// copy repaired it first). What a running copy holds a lock on is never
// moved: one of this user's own gets its owner's access back in place,
// anything else stays and is waited for. Returns where it went; none when
// it stayed. The folder's lock and a held lock are waited for at most
// `waitSeconds`, then LockBusy is thrown. Throws FileError.
std::optional<std::filesystem::path> repairAt(int folder, const std::filesystem::path& path, double waitSeconds,
                                              std::stop_token stop,
                                              const std::function<bool(int folder, const std::string& name)>& usable);

// An exclusive lock on `file`'s lock file ("<name>.lock" beside it, made
// owner-only), held until destroyed: running copies of the app that share
// the data folder change the file one at a time. Another copy's lock is
// waited for at most `waitSeconds` (a stopped copy must not hang this one),
// then LockBusy is thrown. Something at the lock file's place that cannot be
// locked is moved aside once and a new lock file made; replaced() says where
// it went. Blocking: never on the main thread. Throws FileError.
class KeptFileLock {
 public:
  static constexpr double kWaitSeconds = 3;
  // Another copy held the lock for longer than the wait.
  class LockBusy : public FileError {
   public:
    using FileError::FileError;
  };

  explicit KeptFileLock(const std::filesystem::path& file, double waitSeconds = kWaitSeconds,
                        std::stop_token stop = {});
  KeptFileLock(const KeptFileLock&) = delete;
  KeptFileLock& operator=(const KeptFileLock&) = delete;

  // "<name>.lock" beside `file`.
  static std::filesystem::path lockFileName(const std::filesystem::path& file);
  // Where an unusable lock file was moved to; none when it was usable.
  const std::optional<std::filesystem::path>& replaced() const { return replaced_; }

 private:
  // Closing the descriptor lets the lock go.
  UniqueFd fd_;
  std::optional<std::filesystem::path> replaced_;
};

}  // namespace bv
