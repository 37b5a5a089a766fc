#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace bv {

// git's arguments with configuration that a repository cannot turn into
// running programs or paging: "-c core.fsmonitor=false -c core.pager=cat
// -c color.ui=false" in front, and "--no-ext-diff --no-textconv" right after
// a "diff", "log" or "show" sub-command (compared exactly). `args` start with
// the sub-command.
std::vector<std::string> hardenedGitArguments(const std::vector<std::string>& args);

// Environment entries every git that runs confined gets: the user's global
// configuration lies in the home folder, which the child cannot read, and git
// stops at a configuration file it can see but not read (or at one that file
// includes). Empty where the kernel confines nothing.
std::vector<std::string> confinedGitEnvironment();

struct GitRun {
  std::string executable = "/usr/bin/git";
  std::vector<std::string> arguments;  // without the program name
  std::string folder;                  // the approved folder's root, symbolic links resolved
  std::chrono::duration<double> timeLimit{5};
};

struct GitOutput {
  std::string output;  // standard output, valid UTF-8, at most 24 576 bytes before repair
  bool truncated = false;
  bool operator==(const GitOutput&) const = default;
};

// Runs git in the folder, read-only confined to it where the kernel allows.
// Standard output is kept up to 24 576 bytes, standard error up to 4 096.
// Throws LocalAccessError (commandFailed): "Failed to launch git: <reason>",
// "git timed out after 5s", or "git failed: <trimmed standard error>" ("exit
// <status>" in its place when that is not valid UTF-8).
GitOutput runGit(const GitRun& run);

}  // namespace bv
