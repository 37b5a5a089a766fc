#pragma once

#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>
#include <vector>

namespace bv {

// git's arguments with configuration that a repository cannot turn into
// running programs or paging, in front: no file-system monitor, no pager, no
// colour, no hooks (status and diff may rewrite the index, which runs one),
// no signature check by default, no signature program even when a format
// asks for signatures, and no diff or summary made by a git run inside a
// submodule (its files lie past every pathspec, its configuration is its
// own). "--no-ext-diff --no-textconv" follow a "diff", "log" or "show"
// sub-command (compared exactly). `args` start with the sub-command. Filters
// (`filter.<driver>.clean`) have names of the repository's choosing:
// gitFilterOverrides() turns those off.
std::vector<std::string> hardenedGitArguments(const std::vector<std::string>& args);

// Environment entries for every git run with hardened arguments: no
// transport at all. A repository that claims to be a partial clone would
// otherwise fetch what it lacks while it is read, through the remote and
// transport programs its configuration names.
std::vector<std::string> hardenedGitEnvironment();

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
  // Where git starts, inside the folder; the folder itself when empty.
  std::string workingDirectory;
  // Entries beyond hardenedGitEnvironment() and confinedGitEnvironment().
  std::vector<std::string> environment;
  size_t maxOutputBytes = 24576;
  // Ends a run in progress in bv::Cancelled (see runProcess).
  std::stop_token stop;
};

struct GitOutput {
  std::string output;  // standard output, valid UTF-8, at most 24 576 bytes before repair
  bool truncated = false;
  bool operator==(const GitOutput&) const = default;
};

// Runs git in the folder, read-only confined to it where the kernel allows,
// with hardenedGitEnvironment() (the caller hardens the arguments).
// Standard output is kept up to `maxOutputBytes`, standard error up to 4 096.
// Throws LocalAccessError (commandFailed): "Failed to launch git: <reason>",
// "git timed out after 5s", or "git failed: <trimmed standard error>" ("exit
// <status>" in its place when that is not valid UTF-8). A stop ends it in
// bv::Cancelled.
GitOutput runGit(const GitRun& run);

// A run whose exit status is an answer (as for "rev-parse --verify").
struct GitExit {
  int status = 0;
  std::string output;  // standard output as git wrote it
  bool truncated = false;
  std::string errorOutput;  // at most 4 096 bytes
};

// runGit for any exit status: throws only when git could not be launched or
// ran out of time, with the same texts.
GitExit runGitForStatus(const GitRun& run);

// Throws "git failed: …" for a run that ended with a status its caller did
// not expect.
[[noreturn]] void throwGitFailed(const GitExit& exit);

}  // namespace bv
