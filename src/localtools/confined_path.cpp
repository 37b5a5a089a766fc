/*
 * Turns paths into folder-relative forms and opens them without following symbolic links.
 * resolveSymlinks rewrites an absolute path by calling lstat on each component and splicing link
 * targets in, and relativeToRoot then strips an approved root from the result. openBeneath opens a
 * relative path below a root descriptor, first with one openat2 call confined to that folder and,
 * where the kernel lacks that call, by opening each directory level with O_NOFOLLOW.
 */
#include "localtools/confined_path.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <deque>

namespace bv {
namespace {

// Past this many links a path is taken as a loop, as the kernel does.
constexpr int kMaxLinks = 40;

// An empty list stands for the root, "/".
std::string joinAbsolute(const std::vector<std::string>& components) {
  if (components.empty()) return "/";
  std::string out;
  for (const std::string& c : components) {
    out += '/';
    out += c;
  }
  return out;
}

// readlink neither terminates the text nor reports truncation, so a result that fills the buffer
// is retried at double the size: a 300-byte target is tried at 256 bytes, then fits in 512.
std::optional<std::string> readLink(const std::string& path) {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

// Empty pieces from leading, trailing or repeated slashes are dropped: "/a//b/" gives a and b, and
// "" gives none.
std::vector<std::string_view> pathComponents(std::string_view path) {
  std::vector<std::string_view> out;
  while (!path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view piece = path.substr(0, slash);
    if (!piece.empty()) out.push_back(piece);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

std::optional<std::string> resolveSymlinks(std::string_view absolutePath) {
  // Components still to visit; a link's target is pushed to the front, so its parts are visited
  // before the rest.
  std::deque<std::string> pending;
  for (std::string_view c : pathComponents(absolutePath)) pending.emplace_back(c);
  std::vector<std::string> resolved;
  int links = 0;
  bool missing = false;
  while (!pending.empty()) {
    std::string component = std::move(pending.front());
    pending.pop_front();
    // "." is skipped, and ".." drops the last resolved component while leaving the root at the
    // root; both are folded even past a missing component.
    if (component == ".") continue;
    if (component == "..") {
      if (!resolved.empty()) resolved.pop_back();
      continue;
    }
    resolved.push_back(std::move(component));
    // Once one component is missing, nothing below it can exist, so the rest is appended without
    // lstat.
    if (missing) continue;
    const std::string current = joinAbsolute(resolved);
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0) {
      missing = true;
      continue;
    }
    if (!S_ISLNK(info.st_mode)) continue;
    // Links are counted over the whole resolution, not per component.
    if (++links > kMaxLinks) return std::nullopt;
    const auto target = readLink(current);
    if (!target) {
      missing = true;
      continue;
    }
    // The link replaces itself: a relative target resolves against the link's parent, an absolute
    // one against /. For /a/l/c with l pointing to ../b, resolved becomes [a], pending holds ..,
    // b, c, and the result is /b/c.
    resolved.pop_back();
    if (target->starts_with('/')) resolved.clear();
    const auto parts = pathComponents(*target);
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) pending.emplace_front(*it);
  }
  return joinAbsolute(resolved);
}

std::optional<std::string> relativeToRoot(std::string_view root, std::string_view path) {
  // Adding / before the prefix test keeps a sibling with a longer name out: root /a with path
  // /ab/c gives none. A root of / already ends in /.
  if (path == root) return std::string();
  std::string prefix(root);
  if (!prefix.ends_with('/')) prefix += '/';
  if (!path.starts_with(prefix)) return std::nullopt;
  return std::string(path.substr(prefix.size()));
}

namespace {

// One call resolves the whole path in the kernel, refusing every link and
// every step out of the folder. None with errno ENOSYS where the kernel (or
// a filter in front of it) lacks the call.
UniqueFd openBeneathAtOnce(int rootFd, const std::string& relative, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
  // openat2 rejects a non-zero mode unless O_CREAT or O_TMPFILE is set, so mode is passed only in
  // that case.
  how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  for (;;) {
    const long fd = ::syscall(SYS_openat2, rootFd, relative.c_str(), &how, sizeof how);
    if (fd >= 0) return UniqueFd(static_cast<int>(fd));
    // EAGAIN: a rename raced the walk; EPERM: a container's filter refusing
    // the call it does not know.
    if (errno == EINTR || errno == EAGAIN) continue;
    // Any EPERM, whatever its cause, becomes ENOSYS, which sends openBeneath to the walk one
    // component at a time.
    if (errno == EPERM) errno = ENOSYS;
    return UniqueFd();
  }
}

// The same, one component at a time, for kernels before 5.6.
UniqueFd openBeneathByComponents(int rootFd, const std::vector<std::string_view>& components, int flags, mode_t mode) {
  UniqueFd parent;
  int dir = rootFd;
  // Every component but the last must be a directory reached without a link; components must not
  // be empty, which openBeneath ensures.
  for (size_t i = 0; i + 1 < components.size(); ++i) {
    const std::string name(components[i]);
    UniqueFd next(::openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) {
      // errno is saved around closing the previous level, because the close may change it.
      const int error = errno;
      parent.reset();
      errno = error;
      return UniqueFd();
    }
    parent = std::move(next);
    dir = parent.get();
  }
  const std::string last(components.back());
  // The last component takes the caller's flags; O_NOFOLLOW makes a link there fail, except with
  // O_PATH, which opens the link itself.
  UniqueFd fd(::openat(dir, last.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
  const int error = errno;
  parent.reset();
  errno = error;
  return fd;
}

}  // namespace

UniqueFd openBeneath(int rootFd, std::string_view relative, int flags, mode_t mode) {
  const auto components = pathComponents(relative);
  for (std::string_view c : components) {
    // Refused before any open, so neither way of opening can step above rootFd.
    if (c == "." || c == "..") {
      errno = EINVAL;
      return UniqueFd();
    }
  }
  // The folder itself, opened with the caller's flags.
  if (components.empty()) return UniqueFd(::openat(rootFd, ".", flags | O_CLOEXEC, mode));

  std::string joined;
  // Rebuilt from the components, so repeated slashes are gone before openat2 sees the path.
  for (std::string_view c : components) {
    if (!joined.empty()) joined += '/';
    joined += c;
  }
  UniqueFd fd = openBeneathAtOnce(rootFd, joined, flags, mode);
  // Only ENOSYS falls back; any other failure is returned as it is.
  if (!fd && errno == ENOSYS) fd = openBeneathByComponents(rootFd, components, flags, mode);
  if (fd && (flags & O_PATH)) {
    // O_PATH with O_NOFOLLOW opens the link itself; refuse it like the others.
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || S_ISLNK(info.st_mode)) {
      fd.reset();
      errno = ELOOP;
    }
  }
  return fd;
}

}  // namespace bv
