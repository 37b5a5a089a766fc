#pragma once

#include <sys/types.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/files/unique_fd.h"

namespace bv {

struct IsolationPlan;
struct ThreadLimitPlan;

// What to start and with which descriptors.
struct SpawnRequest {
  std::string executable;              // absolute path, run directly (no shell, no search)
  std::vector<std::string> arguments;  // without the program name
  int workingDirectoryFd = -1;         // the child changes into this folder
  int inputFd = -1;                    // becomes standard input; /dev/null when -1
  std::string workingDirectory;        // its path, which an isolated child opens anew
  int outputFd = -1;                   // becomes standard output
  int errorFd = -1;                    // becomes standard error (may equal outputFd)
  int rulesetFd = -1;                  // a Landlock ruleset to apply, or -1 for none
  // "NAME=value" entries that replace or join the app's environment.
  std::vector<std::string> environmentOverrides;
  // The whole environment instead of the app's (the overrides then join it).
  std::optional<std::vector<std::string>> environment;
  // Namespaces of the child's own (see process_isolation.h), where this
  // system allows them; elsewhere the child starts without.
  const IsolationPlan* isolation = nullptr;
  // A process limit of the child's own (see process_isolation.h), where this
  // system allows it; elsewhere the child starts without, said in the log.
  const ThreadLimitPlan* threadLimit = nullptr;
};

// A started child. It leads a process group of its own (its id is the
// group's id) and is not reaped yet.
struct SpawnedProcess {
  pid_t pid = -1;
  UniqueFd pidfd;         // readable once the child has ended; empty when the kernel has no pidfd
  bool isolated = false;  // it runs in namespaces of its own
};

// The child could not be started; error() is the errno value of the step
// that failed (fork, isolation, entering the folder, confinement or exec).
class SpawnError : public std::runtime_error {
 public:
  explicit SpawnError(int error);
  int error() const { return error_; }

 private:
  int error_;
};

// Starts the program with standard input from /dev/null (or `inputFd`), every other
// inherited descriptor closed, default signal handling and an empty signal
// mask, the app's environment (with the overrides), and the confinement applied last, so that it
// holds for the program and everything it starts. Throws SpawnError.
SpawnedProcess spawnProcess(const SpawnRequest& request);

}  // namespace bv
