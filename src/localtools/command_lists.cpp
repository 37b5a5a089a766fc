/*
 * Holds the fixed lists of commands the agent may run, and finds a command's executable by trying
 * folders in a fixed order. The last folders come from the home folder in the password database.
 * The first regular file the real user may execute wins. When no folder has one, a
 * LocalAccessError is thrown.
 */
#include "localtools/command_lists.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "localtools/local_access_error.h"

namespace bv {
namespace {

std::string homeFolder() {
  // These 16384 bytes hold the entry's strings; if they are too few, getpwuid_r fails, the home is
  // empty and its folders are skipped.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
    return found->pw_dir;
  }
  return {};
}

bool isExecutableFile(const std::string& path) {
  struct stat info {};
  // stat follows links, so a link to an executable file counts; access checks execute permission
  // for the real user.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

const std::set<std::string, std::less<>>& readOnlyCommands() {
  static const std::set<std::string, std::less<>> commands = {"git",  "ls",   "find", "rg",  "grep", "cat",
                                                              "head", "tail", "wc",   "pwd", "tree"};
  return commands;
}

const std::set<std::string, std::less<>>& powerfulCommands() {
  static const std::set<std::string, std::less<>> commands = {"node",   "npm",   "npx",   "pnpm",  "yarn",
                                                              "bun",    "swift", "cargo", "go",    "python3",
                                                              "pytest", "make",  "tsc",   "vitest"};
  return commands;
}

std::vector<std::string> executableSearchDirectories() {
  std::vector<std::string> directories = {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/bin"};
  const std::string home = homeFolder();
  if (!home.empty()) {
    // Avoids a doubled slash, e.g. "/home/a/" gives "/home/a/.local/bin".
    const std::string base = home.ends_with('/') ? home : home + "/";
    directories.push_back(base + ".local/bin");
    directories.push_back(base + ".cargo/bin");
  }
  return directories;
}

std::string resolveExecutable(std::string_view command, const std::vector<std::string>& searchDirectories) {
  for (const std::string& directory : searchDirectories) {
    const std::string candidate = (directory.ends_with('/') ? directory : directory + "/") + std::string(command);
    if (isExecutableFile(candidate)) return candidate;
  }
  throw LocalAccessError::commandFailed("Could not find executable “" + std::string(command) + "” on this Mac.");
}

}  // namespace bv
