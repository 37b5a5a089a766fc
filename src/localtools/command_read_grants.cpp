/*
 * Collects the files a command may read without asking. These are the files each argument names,
 * and for rg also the files of a walk that follows no link, plus the ignore files up to the root.
 * Each candidate is judged through its own descriptor: where it really leads must lie inside the
 * root, and it must be a regular file with no other links on an undenied path. Each device and
 * inode is granted once. Passing the file limit makes the whole result none.
 */
#include "localtools/command_read_grants.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <utility>

#include "localtools/confined_file.h"
#include "localtools/confined_path.h"
#include "localtools/local_pii_guard.h"
#include "localtools/local_tool_executor.h"

namespace bv {
namespace {

// Files one run may be granted; a bigger walk needs the user's approval.
constexpr size_t kMaxGrantedFiles = 100'000;

// Ignore files ripgrep reads in the folders it searches and above them.
constexpr const char* kIgnoreFiles[] = {".gitignore", ".ignore", ".rgignore", ".git/info/exclude"};

// Where an open descriptor leads, relative to the root; none outside it.
std::optional<std::string> relativePathOf(int fd, const std::string& root) {
  // The path is read back from /proc, so the check sees where the open really led, not the name it
  // was given.
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string target(4096, '\0');
  const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  // A result that fills the 4096-byte buffer may be cut short, so it is rejected rather than
  // trusted.
  if (n <= 0 || static_cast<size_t>(n) >= target.size()) return std::nullopt;
  target.resize(static_cast<size_t>(n));
  return relativeToRoot(root, target);
}

class Grants {
 public:
  Grants(const std::string& root) : root_(root) {}

  // A file named by an argument, opened as the program would open it
  // (following links); granted when what it reached passes.
  void named(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return;
    const UniqueFd fd(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!fd) return;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    const auto relative = relativePathOf(fd.get(), root_);
    if (relative) add(*relative, info);
  }

  // Every file below the folder at `path`, as a walk that follows no link.
  bool walk(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return true;
    const auto relative = relativePathOf(fd.get(), root_);
    // The root itself, whose relative path is empty, is walked without the name check; a folder
    // that is denied or outside the root adds nothing.
    if (!relative || (!relative->empty() && LocalPIIGuard::isDeniedPath(*relative))) return true;
    return walkFolder(std::move(fd), *relative);
  }

  bool full() const { return files_.size() > kMaxGrantedFiles; }
  std::vector<CheckedFile> take() { return std::move(files_); }

 private:
  void add(const std::string& relative, const struct stat& info) {
    // Skips the root path, files with other links and denied paths; the device and inode set keeps
    // a file named twice from being granted twice.
    if (relative.empty() || hasOtherLinks(info) || LocalPIIGuard::isDeniedPath(relative)) return;
    if (!seen_.insert({info.st_dev, info.st_ino}).second) return;
    files_.push_back({relative, info.st_dev, info.st_ino});
  }

  bool walkFolder(UniqueFd fd, const std::string& relative) {
    struct stat folderInfo {};
    // Each folder, keyed by device and inode, is walked once, so reaching it again ends that
    // branch instead of looping.
    if (::fstat(fd.get(), &folderInfo) != 0 || !walked_.insert({folderInfo.st_dev, folderInfo.st_ino}).second) {
      return true;
    }
    DIR* dir = ::fdopendir(fd.get());
    if (!dir) return true;
    // The directory stream now owns the descriptor and closedir closes it; release stops UniqueFd
    // from closing it a second time.
    const int dirFd = fd.release();
    std::vector<std::pair<std::string, UniqueFd>> folders;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string child = relative.empty() ? name : relative + "/" + name;
      if (LocalPIIGuard::isDeniedPath(child)) continue;
      struct stat info {};
      // AT_SYMLINK_NOFOLLOW reports a link as a link, so it is neither a folder nor a regular file
      // and is skipped.
      if (::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(info.st_mode)) {
        if (name == ".git" || LocalToolExecutor::skippedDirectoryNames().contains(name)) continue;
        // O_NOFOLLOW makes the open fail if the entry was swapped for a link after fstatat.
        UniqueFd sub(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sub) folders.emplace_back(child, std::move(sub));
      } else if (S_ISREG(info.st_mode)) {
        add(child, info);
        if (full()) break;
      }
    }
    ::closedir(dir);
    for (auto& [path, sub] : folders) {
      if (full() || !walkFolder(std::move(sub), path)) return false;
    }
    return !full();
  }

  const std::string& root_;
  std::vector<CheckedFile> files_;
  std::set<std::pair<dev_t, ino_t>> seen_;
  std::set<std::pair<dev_t, ino_t>> walked_;
};

std::string absolute(const std::string& path, const std::string& workingDirectory) {
  return path.starts_with('/') ? path : workingDirectory + "/" + path;
}

}  // namespace

std::optional<std::vector<CheckedFile>> readGrantsFor(std::string_view command, const std::vector<std::string>& args,
                                                      const std::string& root, const std::string& workingDirectory) {
  Grants grants(root);
  for (const std::string& argument : args) {
    grants.named(absolute(argument, workingDirectory));
    // For "--file=notes.txt", "notes.txt" is also tried, besides the whole argument.
    if (const size_t equals = argument.find('='); argument.starts_with("--") && equals != std::string::npos) {
      grants.named(absolute(argument.substr(equals + 1), workingDirectory));
    }
  }
  if (command == "rg") {
    if (!grants.walk(workingDirectory)) return std::nullopt;
    for (const std::string& argument : args) {
      if (!grants.walk(absolute(argument, workingDirectory))) return std::nullopt;
    }
    // Ignore files from the working directory up to the root.
    for (std::string folder = workingDirectory;; folder = folder.substr(0, folder.rfind('/'))) {
      // Folders are tried upward from the working directory, each losing its last part, e.g.
      // "/r/a/b", "/r/a", then "/r", where the loop stops.
      for (const char* name : kIgnoreFiles) grants.named(folder + "/" + name);
      if (folder.size() <= root.size() || folder.rfind('/') == std::string::npos) break;
    }
  }
  // Checked again because the named files, the ignore files included, can also push past the
  // limit.
  if (grants.full()) return std::nullopt;
  return grants.take();
}

}  // namespace bv
