#include "localtools/process_isolation.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/mount.h>
#include <linux/openat2.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <filesystem>
#include <set>

#include "core/files/unique_fd.h"

namespace bv {
namespace {

// Folders looked into for nested repositories. Past this many the rest of
// the folder is not searched (a huge tree of dependencies, say); the
// folder's own repository is always protected.
constexpr size_t kMaxFoldersSearched = 50'000;

bool isInside(const std::string& path, const std::string& folder) {
  return path == folder || path.starts_with(folder.ends_with('/') ? folder : folder + "/");
}

// The ".git" entries below `folder`, as absolute paths with symbolic links
// resolved (a ".git" that is a link protects what it names, when that lies
// inside; outside, the run cannot write anyway).
std::vector<std::string> repositories(const std::string& folder) {
  std::set<std::string> found;
  auto note = [&](const std::string& gitPath) {
    std::error_code error;
    const auto resolved = std::filesystem::canonical(gitPath, error);
    if (!error && isInside(resolved.string(), folder) && resolved.string() != folder) found.insert(resolved.string());
  };
  std::deque<std::string> pending{folder};
  size_t searched = 0;
  while (!pending.empty() && searched < kMaxFoldersSearched) {
    const std::string current = std::move(pending.front());
    pending.pop_front();
    ++searched;
    UniqueFd fd(::open(current.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) continue;
    DIR* dir = ::fdopendir(fd.get());
    if (!dir) continue;
    fd.release();
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string path = current + "/" + std::string(name);
      if (name == ".git") {
        note(path);
        continue;
      }
      unsigned char type = entry->d_type;
      if (type == DT_UNKNOWN) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) type = DT_DIR;
      }
      if (type == DT_DIR) pending.push_back(path);
    }
    ::closedir(dir);
  }
  return {found.begin(), found.end()};
}

size_t depth(const std::string& path) { return static_cast<size_t>(std::count(path.begin(), path.end(), '/')); }

// The overflow id, which owns nothing.
constexpr unsigned kNobody = 65534;

std::string idMap(unsigned id) { return std::to_string(id) + " " + std::to_string(id) + " 1\n"; }

int writeWhole(const char* path, const std::string& text) noexcept {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  const ssize_t n = ::write(fd, text.data(), text.size());
  const int error = n < 0 ? errno : (static_cast<size_t>(n) == text.size() ? 0 : EIO);
  ::close(fd);
  return error;
}

// Opens an absolute path through folders only, refusing every symbolic link
// on the way, so no one can redirect a mount by swapping in a link.
int openNoLinks(const std::string& path) noexcept {
  open_how how{};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how));
}

// Mounts a copy of what lies at `path` over it, read-only when asked.
int mountOverItself(const IsolationPlan::Mount& mount) noexcept {
  const int target = openNoLinks(mount.path);
  if (target < 0) return errno == ENOENT ? 0 : errno;  // gone meanwhile: nothing left to protect
  int error = 0;
  const int tree = static_cast<int>(
      ::syscall(SYS_open_tree, target, "", OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC | AT_EMPTY_PATH | AT_RECURSIVE));
  if (tree < 0) {
    error = errno;
  } else {
    if (mount.readOnly) {
      mount_attr attributes{};
      attributes.attr_set = MOUNT_ATTR_RDONLY;
      if (::syscall(SYS_mount_setattr, tree, "", AT_EMPTY_PATH | AT_RECURSIVE, &attributes, sizeof attributes) != 0) {
        error = errno;
      }
    }
    if (error == 0 &&
        ::syscall(SYS_move_mount, tree, "", target, "", MOVE_MOUNT_F_EMPTY_PATH | MOVE_MOUNT_T_EMPTY_PATH) != 0) {
      error = errno;
    }
    ::close(tree);
  }
  ::close(target);
  return error;
}

}  // namespace

IsolationPlan planIsolation(const std::string& folder, bool protectRepositories,
                            const std::vector<std::string>& keepVisible) {
  IsolationPlan plan;
  plan.userMap = idMap(::geteuid());
  plan.groupMap = idMap(::getegid());
  if (protectRepositories) {
    std::set<std::string> above;
    for (const std::string& git : repositories(folder)) {
      plan.mounts.push_back({git, true});
      // Every folder between the approved folder and the repository, and
      // the approved folder itself, pinned in place.
      for (auto parent = std::filesystem::path(git).parent_path(); isInside(parent.string(), folder);
           parent = parent.parent_path()) {
        above.insert(parent.string());
        if (parent.string() == folder) break;
      }
    }
    for (const std::string& path : above) plan.mounts.push_back({path, false});
    // Deepest first: a copy taken of a folder carries the mounts already made
    // below it.
    std::stable_sort(plan.mounts.begin(), plan.mounts.end(),
                     [](const auto& a, const auto& b) { return depth(a.path) > depth(b.path); });
  }
  const std::string runtime = "/run/user/" + std::to_string(::getuid());
  for (const std::string& hidden : {runtime, std::string("/tmp/.X11-unix")}) {
    const bool needed = std::any_of(keepVisible.begin(), keepVisible.end(),
                                    [&](const std::string& path) { return isInside(path, hidden); });
    struct stat info {};
    if (!needed && ::stat(hidden.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) plan.hidden.push_back(hidden);
  }
  return plan;
}

int enterIsolation(const IsolationPlan& plan) noexcept {
  if (const int error = writeWhole("/proc/self/setgroups", "deny"); error != 0 && error != ENOENT) return error;
  if (const int error = writeWhole("/proc/self/uid_map", plan.userMap); error != 0) return error;
  if (const int error = writeWhole("/proc/self/gid_map", plan.groupMap); error != 0) return error;
  // Nothing done here reaches the namespaces of others.
  if (::syscall(SYS_mount, nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return errno;
  return 0;
}

int buildIsolatedView(const IsolationPlan& plan) noexcept {
  for (const IsolationPlan::Mount& mount : plan.mounts) {
    if (const int error = mountOverItself(mount); error != 0) return error;
  }
  for (const std::string& hidden : plan.hidden) {
    if (::syscall(SYS_mount, "tmpfs", hidden.c_str(), "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC,
                  "size=4k,mode=0555") != 0 &&
        errno != ENOENT) {
      return errno;
    }
  }
  return 0;
}

ThreadLimitPlan planThreadLimit(int processes) {
  ThreadLimitPlan plan;
  plan.processes = processes;
  plan.dropRoot = ::geteuid() == 0;
  plan.userMap = idMap(plan.dropRoot ? kNobody : ::geteuid());
  plan.groupMap = idMap(plan.dropRoot ? kNobody : ::getegid());
  return plan;
}

int enterThreadLimit(const ThreadLimitPlan& plan) noexcept {
  if (plan.dropRoot) {
    // Raw calls: the C library's would signal threads this child does not have.
    if (::syscall(SYS_setgroups, 0, nullptr) != 0) return errno;
    if (::syscall(SYS_setresgid, kNobody, kNobody, kNobody) != 0) return errno;
    if (::syscall(SYS_setresuid, kNobody, kNobody, kNobody) != 0) return errno;
    // Its /proc files would stay root's, and its id maps unwritable.
    if (::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) != 0) return errno;
  }
  if (::unshare(CLONE_NEWUSER) != 0) return errno;
  // Where a security module refuses the maps (Ubuntu's rule for unprivileged
  // namespaces), the ids only look like the overflow id from inside; the
  // kernel still checks files and counts processes by the real ones.
  if (writeWhole("/proc/self/setgroups", "deny") == 0) {
    writeWhole("/proc/self/uid_map", plan.userMap);
    writeWhole("/proc/self/gid_map", plan.groupMap);
  }
  const rlimit limit{static_cast<rlim_t>(plan.processes), static_cast<rlim_t>(plan.processes)};
  if (::setrlimit(RLIMIT_NPROC, &limit) != 0) return errno;
  return 0;
}

int enterWorkingDirectory(const std::string& path, int checkedFd) noexcept {
  const int fd = openNoLinks(path);
  if (fd < 0) return errno;
  struct stat seen {
  }, checked{};
  int error = 0;
  if (::fstat(fd, &seen) != 0 || ::fstat(checkedFd, &checked) != 0) {
    error = errno;
  } else if (seen.st_dev != checked.st_dev || seen.st_ino != checked.st_ino || !S_ISDIR(seen.st_mode)) {
    error = ESTALE;
  } else if (::fchdir(fd) != 0) {
    error = errno;
  }
  ::close(fd);
  return error;
}

}  // namespace bv
