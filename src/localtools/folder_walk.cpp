#include "localtools/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "localtools/confined_path.h"
#include "localtools/local_pii_guard.h"
#include "localtools/local_tool_executor.h"

namespace bv {
namespace {

struct Frame {
  UniqueFd dir;
  std::string relative;
  std::vector<std::string> names;
  size_t next = 0;
};

// The names in a directory, sorted; empty when it cannot be read.
std::vector<std::string> readNames(int dirFd) {
  std::vector<std::string> names;
  const int copy = ::dup(dirFd);
  if (copy < 0) return names;
  DIR* stream = ::fdopendir(copy);
  if (!stream) {
    ::close(copy);
    return names;
  }
  ::rewinddir(stream);
  while (const dirent* entry = ::readdir(stream)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(stream);
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<Frame> openFrame(int parentFd, const std::string& name, std::string relative) {
  UniqueFd dir(::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) return std::nullopt;
  auto names = readNames(dir.get());
  return Frame{std::move(dir), std::move(relative), std::move(names), 0};
}

std::string join(const std::string& directory, const std::string& name) {
  return directory.empty() ? name : directory + "/" + name;
}

void describe(const struct stat& info, WalkEntry& entry) {
  entry.isDirectory = S_ISDIR(info.st_mode);
  entry.isRegularFile = S_ISREG(info.st_mode);
  entry.size = entry.isDirectory ? 0 : static_cast<std::uint64_t>(info.st_size);
}

}  // namespace

bool walkFolder(const FolderScope& scope, std::string_view startRelative,
                const std::function<WalkStep(const WalkEntry&)>& visit) {
  UniqueFd start = openBeneath(scope.rootFd.get(), startRelative, O_RDONLY | O_DIRECTORY);
  if (!start) return false;
  std::vector<Frame> stack;
  {
    auto names = readNames(start.get());
    stack.push_back(Frame{std::move(start), std::string(startRelative), std::move(names), 0});
  }
  const auto& skipped = LocalToolExecutor::skippedDirectoryNames();

  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.names.size()) {
      stack.pop_back();
      continue;
    }
    const std::string name = frame.names[frame.next++];
    if (skipped.contains(name) || name == ".DS_Store") continue;

    WalkEntry entry;
    entry.relative = join(frame.relative, name);
    struct stat info {};
    const bool known = ::fstatat(frame.dir.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    const bool isLink = known && S_ISLNK(info.st_mode);
    if (known && !isLink) describe(info, entry);

    if (isLink) {
      const auto resolved = resolveSymlinks(scope.root + "/" + entry.relative);
      const auto relative = resolved ? relativeToRoot(scope.root, *resolved) : std::nullopt;
      if (!relative) continue;
      entry.relative = *relative;
      // Described as what it points to, reached without following links.
      if (UniqueFd target = openBeneath(scope.rootFd.get(), entry.relative, O_PATH)) {
        struct stat targetInfo {};
        if (::fstat(target.get(), &targetInfo) == 0) describe(targetInfo, entry);
      }
    }
    if (entry.relative.empty() || LocalPIIGuard::isDeniedPath(entry.relative)) continue;

    if (visit(entry) == WalkStep::stop) return true;
    if (known && S_ISDIR(info.st_mode)) {
      if (auto child = openFrame(frame.dir.get(), name, entry.relative)) stack.push_back(std::move(*child));
    }
  }
  return true;
}

}  // namespace bv
