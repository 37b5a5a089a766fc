#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "localtools/process_confinement.h"

namespace bv {

// One bounded run of a program.
struct ProcessRun {
  std::string executable;              // absolute path
  std::vector<std::string> arguments;  // without the program name
  std::string workingDirectory;        // absolute path of an existing folder
  int workingDirectoryFd = -1;         // or an open descriptor of it, used instead
  int inputFd = -1;                    // standard input; /dev/null when -1
  // Standard error goes into the output pipe, interleaved in arrival order;
  // otherwise it is captured on its own (up to `maxErrorBytes`).
  bool mergeErrorIntoOutput = false;
  size_t maxOutputBytes = 0;
  size_t maxErrorBytes = 0;
  std::chrono::duration<double> timeLimit{0};
  // After the time limit (or a stop) the whole process group gets SIGTERM,
  // and SIGKILL when this has passed. After a normal exit, descendants that still hold
  // the pipes are read no longer than this; then the group gets SIGKILL.
  std::chrono::duration<double> graceTime{0.5};
  // Applied where the kernel has Landlock (see process_confinement.h).
  std::optional<ConfinementPolicy> confinement;
  // "NAME=value" entries that replace or join the app's environment.
  std::vector<std::string> environmentOverrides;
  // The whole environment instead of the app's (the overrides then join it).
  std::optional<std::vector<std::string>> environment;
  // Namespaces of the run's own where the system allows them (see
  // process_isolation.h): nothing the program starts outlives it, the
  // session's sockets are out of reach and, when the confinement lets it
  // write, the folder's repositories are read-only.
  bool ownNamespaces = false;
  // The most processes and threads the program and all it starts may have
  // at once, counted apart from the user's other processes; 0 for no limit
  // of its own. Where the system cannot count them apart, or root's run
  // (as nobody, see process_isolation.h) cannot reach the program, it runs
  // without (said in the log). Not with ownNamespaces.
  int threadLimit = 0;
};

struct ProcessOutcome {
  enum class End { exited, timedOut, launchFailed };
  End end = End::exited;
  // Exit status, or the signal number when a signal ended the program.
  int status = 0;
  // The signal that ended the program; 0 when it exited by itself (`status`
  // is then its exit status).
  int signal = 0;
  std::string output;  // raw bytes, at most maxOutputBytes
  bool outputTruncated = false;
  std::string errorOutput;  // raw bytes, at most maxErrorBytes
  int launchError = 0;      // errno value when launchFailed
  bool isolated = false;    // it ran in namespaces of its own
};

// Starts the program (see spawnProcess) and waits for it within the time
// limit, reading its output the whole time so that it never blocks on a full
// pipe: bytes past a cap are read and dropped. Blocks the calling thread.
// However the run ends, nothing of its process group outlives it.
// Captured output is discarded when the run times out. A run that cannot
// be confined as asked, or given its pipes, ends as a launch failure.
// A stop requested before the start, or while the program runs, ends the run
// in bv::Cancelled: a running program's group is ended as at the time limit.
// A program that has ended first keeps its outcome.
ProcessOutcome runProcess(const ProcessRun& run, std::stop_token stop = {});

}  // namespace bv
