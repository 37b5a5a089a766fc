#include "core/kept/kept_owner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "core/concurrency/sleeper.h"
#include "core/crypto/uuid.h"
#include "core/files/directories.h"
#include "core/files/file_error.h"
#include "core/kept/kept_lock.h"
#include "core/text/case.h"

namespace bv {

namespace {

constexpr const char* kSuffix = ".lock";

std::string newOwnerId() {
  std::string id = uuidV4();
  std::erase(id, '-');
  return text::lowercased(id);
}

// The owners' folder for reading; none when there is no folder there.
UniqueFd openOwners(const std::filesystem::path& folder) {
  return UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Whether the copy whose lock file is `name` in `folder` runs; the file of
// one that ended is removed while this holds its lock, so that a copy
// making it anew never loses it (it checks its file is the one standing).
bool runsAt(int folder, const std::string& name) {
  UniqueFd fd;
  switch (tryLockAt(folder, name, false, fd)) {
    case LockTry::busy: return true;
    case LockTry::held: ::unlinkat(folder, name.c_str(), 0); return false;
    case LockTry::absent:
    case LockTry::unusable: return false;
  }
  return false;
}

// The owners' folder `name` in `parent`, made when missing; none when
// something else stands there.
UniqueFd openOrMake(int parent, const std::filesystem::path& folder) {
  const std::string name = folder.filename().string();
  for (int round = 0; round < 2; ++round) {
    UniqueFd owners(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (owners) return owners;
    const int error = errno;
    if (error == ENOTDIR || error == ELOOP || error == EACCES) return UniqueFd();
    if (error != ENOENT) throw FileError::fromErrno("open folder", folder, error);
    if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
      throw FileError::fromErrno("create folder", folder, errno);
    }
  }
  return UniqueFd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

}  // namespace

KeptOwner::KeptOwner(std::filesystem::path folder) : folder_(std::move(folder)), id_(newOwnerId()) {}

KeptOwner::~KeptOwner() = default;

bool KeptOwner::isOwnerId(const std::string& owner) {
  return owner.size() == 32 && std::all_of(owner.begin(), owner.end(),
                                           [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<std::filesystem::path> KeptOwner::claim(double waitSeconds, std::stop_token stop) {
  if (lock_) return std::nullopt;
  const UniqueFd parent = openDirectoryCreatingMissing(folder_.parent_path());
  const std::string name = folder_.filename().string();
  // What may stay at the folder's place: a folder this user can use, or nothing.
  const auto usable = [](int at, const std::string& entry) {
    return standsAbsent(at, entry) || lockFolderUsable(at, entry);
  };
  std::optional<std::filesystem::path> aside;
  bool repaired = false;
  // Busy only while another copy asks whether this one runs.
  constexpr double kPollSeconds = 0.02;
  RealSleeper sleeper;
  double waited = 0;
  for (;;) {
    const UniqueFd owners = openOrMake(parent.get(), folder_);
    // Anything but a folder this user can make files in at the folder's
    // place would fail every claim: it is kept under another name, once,
    // and a folder made.
    if (!owners || !lockFolderUsable(parent.get(), name)) {
      if (repaired) {
        throw FileError("cannot use the folder " + quotedPath(folder_), folder_,
                        std::make_error_code(std::errc::permission_denied));
      }
      // None when another copy repaired it first.
      aside = repairAt(parent.get(), folder_, waitSeconds, stop, usable);
      repaired = true;
      continue;
    }
    UniqueFd fd;
    const LockTry tried = tryLockAt(owners.get(), id_ + kSuffix, true, fd);
    if (tried == LockTry::held) {
      lock_ = std::move(fd);
      return aside;
    }
    if (tried != LockTry::busy || waited >= waitSeconds) {
      throw FileError("cannot lock " + quotedPath(folder_ / (id_ + kSuffix)), folder_,
                      std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    sleeper.sleep(kPollSeconds, stop);
    waited += kPollSeconds;
  }
}

bool KeptOwner::runs(const std::string& owner) const {
  if (owner == id_) return static_cast<bool>(lock_);
  if (!isOwnerId(owner)) return false;
  const UniqueFd owners = openOwners(folder_);
  return owners && runsAt(owners.get(), owner + kSuffix);
}

void KeptOwner::removeEnded() const {
  const UniqueFd owners = openOwners(folder_);
  if (!owners) return;
  // The listing reads a descriptor of its own.
  DIR* listing = ::fdopendir(::dup(owners.get()));
  if (!listing) return;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string entryName = entry->d_name;
    if (entryName.size() == 32 + std::string_view(kSuffix).size() && entryName.ends_with(kSuffix) &&
        isOwnerId(entryName.substr(0, 32)) && entryName.substr(0, 32) != id_) {
      names.push_back(entryName);
    }
  }
  ::closedir(listing);
  for (const auto& entryName : names) runsAt(owners.get(), entryName);
}

void KeptOwner::release() {
  if (!lock_) return;
  // Removed while still locked: a copy asking meanwhile sees it running.
  if (const UniqueFd owners = openOwners(folder_)) ::unlinkat(owners.get(), (id_ + kSuffix).c_str(), 0);
  lock_.reset();
}

}  // namespace bv
