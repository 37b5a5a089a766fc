/*
 * Walks an approved folder depth first with an explicit stack of frames. Each frame holds an open
 * directory descriptor, its path relative to the root, its sorted names and a cursor. readNames
 * lists a directory in one pass, and describeListed takes the kind from the listing when it can,
 * else from fstatat without following links. Links are resolved, kept inside the root by
 * relativeToRoot and described through openBeneath. Entries that pass the skip list and the PII
 * guard go to visit, and directories other than links are opened beneath their parent's descriptor
 * and pushed.
 */
#include "localtools/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>

#include "localtools/confined_path.h"
#include "localtools/local_pii_guard.h"
#include "localtools/local_tool_executor.h"

namespace bv {
namespace {

// A name in a folder with its kind as the folder lists it (DT_UNKNOWN where
// the file system does not say).
struct Name {
  std::string text;
  unsigned char type = DT_UNKNOWN;
};

struct Frame {
  UniqueFd dir;
  std::string relative;
  std::vector<Name> names;
  // Index of the next name to visit; the frame is done when it reaches names.size().
  size_t next = 0;
};

// The names in a freshly opened directory, sorted; empty when it cannot be
// read.
std::vector<Name> readNames(int dirFd) {
  std::vector<Name> names;
  alignas(dirent64) char buffer[32768];
  for (;;) {
    // EINTR is retried. An error ends the listing like end of directory does, so whatever was read
    // so far is kept.
    const ssize_t n = ::getdents64(dirFd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      unsigned short length = 0;
      std::memcpy(&length, buffer + at + offsetof(dirent64, d_reclen), sizeof length);
      const auto type = static_cast<unsigned char>(buffer[at + offsetof(dirent64, d_type)]);
      const char* name = buffer + at + offsetof(dirent64, d_name);
      // d_reclen is the whole record's length, so at moves to the next record in the buffer.
      at += length;
      if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) names.push_back({name, type});
    }
  }
  // Byte order from std::string comparison, independent of the order the file system lists in.
  std::sort(names.begin(), names.end(), [](const Name& a, const Name& b) { return a.text < b.text; });
  return names;
}

std::optional<Frame> openFrame(int parentFd, const std::string& name, std::string relative) {
  // O_NOFOLLOW makes the open fail if the name has been swapped for a link since it was listed.
  UniqueFd dir(::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) return std::nullopt;
  auto names = readNames(dir.get());
  return Frame{std::move(dir), std::move(relative), std::move(names), 0};
}

std::string join(const std::string& directory, const std::string& name) {
  // join("", "a") gives "a" and join("a", "b") gives "a/b", so root entries have no leading slash.
  return directory.empty() ? name : directory + "/" + name;
}

void describe(const struct stat& info, WalkEntry& entry) {
  entry.isDirectory = S_ISDIR(info.st_mode);
  entry.isRegularFile = S_ISREG(info.st_mode);
  entry.size = entry.isDirectory ? 0 : static_cast<std::uint64_t>(info.st_size);
}

// The kind of the entry, from the listing where it says and no size is
// needed, else from the file system; none when it cannot be reached.
std::optional<mode_t> describeListed(int dirFd, const Name& name, WalkSizes sizes, WalkEntry& entry) {
  // DT_DIR is always trusted, and DT_REG only when sizes are skipped. Links, DT_UNKNOWN and
  // regular files whose size is needed cost one fstatat.
  if (name.type == DT_DIR || (name.type == DT_REG && sizes == WalkSizes::skipped)) {
    entry.isDirectory = name.type == DT_DIR;
    entry.isRegularFile = name.type == DT_REG;
    return entry.isDirectory ? S_IFDIR : S_IFREG;
  }
  struct stat info {};
  if (::fstatat(dirFd, name.text.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  // A link's entry is left undescribed here and filled from its target in walkFolder.
  if (!S_ISLNK(info.st_mode)) describe(info, entry);
  // On failure the result is none, which equals neither S_IFLNK nor S_IFDIR, so the entry is still
  // visited with both flags false and size 0.
  return info.st_mode & S_IFMT;
}

}  // namespace

bool walkFolder(const FolderScope& scope, std::string_view startRelative,
                const std::function<WalkStep(const WalkEntry&)>& visit, WalkSizes sizes) {
  // Returns false when the start is missing, outside the root or not a directory.
  UniqueFd start = openBeneath(scope.rootFd.get(), startRelative, O_RDONLY | O_DIRECTORY);
  if (!start) return false;
  std::vector<Frame> stack;
  {
    auto names = readNames(start.get());
    stack.push_back(Frame{std::move(start), std::string(startRelative), std::move(names), 0});
  }
  const auto& skipped = LocalToolExecutor::skippedDirectoryNames();

  while (!stack.empty()) {
    // frame and name refer into stack. They are used only before the push at the end of the
    // iteration, which may reallocate it.
    Frame& frame = stack.back();
    if (frame.next == frame.names.size()) {
      stack.pop_back();
      continue;
    }
    // The cursor moves before any skip, so every continue below advances.
    const Name& name = frame.names[frame.next++];
    // Applies at every depth and to files as well as directories.
    if (skipped.contains(name.text) || name.text == ".DS_Store") continue;

    WalkEntry entry;
    entry.relative = join(frame.relative, name.text);
    const auto kind = describeListed(frame.dir.get(), name, sizes, entry);

    if (kind == S_IFLNK) {
      const auto resolved = resolveSymlinks(scope.root + "/" + entry.relative);
      // A link that cannot be resolved, or that resolves outside the root, is dropped.
      const auto relative = resolved ? relativeToRoot(scope.root, *resolved) : std::nullopt;
      if (!relative) continue;
      // A target inside the root is thus reported twice, once under its own name and once through
      // the link.
      entry.relative = *relative;
      // Described as what it points to, reached without following links.
      if (UniqueFd target = openBeneath(scope.rootFd.get(), entry.relative, O_PATH)) {
        struct stat targetInfo {};
        if (::fstat(target.get(), &targetInfo) == 0) describe(targetInfo, entry);
      }
    }
    // An empty path means a link to the root itself. Denied paths are checked after resolution, so
    // a link cannot expose one.
    if (entry.relative.empty() || LocalPIIGuard::isDeniedPath(entry.relative)) continue;

    if (visit(entry) == WalkStep::stop) return true;
    // For a link, kind is S_IFLNK even when it points to a directory, so links are never entered.
    if (kind == S_IFDIR) {
      // A subdirectory that cannot be opened is passed over without an error.
      if (auto child = openFrame(frame.dir.get(), name.text, entry.relative)) stack.push_back(std::move(*child));
    }
  }
  return true;
}

}  // namespace bv
