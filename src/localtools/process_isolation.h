#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace bv {

// The child's own user, mount and process-id namespaces, where the kernel
// lets an ordinary user make them. The program runs as the first process of
// its namespace, so everything it starts ends with it, whether it exits, is
// killed at its time limit, or a descendant called setsid(). Its view of the
// file system differs from ours only as planned here.
struct IsolationPlan {
  // "id id 1": the user and group keep their ids inside.
  std::string userMap;
  std::string groupMap;
  // Absolute paths below the approved folder, deepest first: each one is
  // mounted over itself, read-only for a repository's ".git" and writable for
  // the folders above a nested one (a mount point cannot be renamed, so no
  // repository can be moved away and another put in its place). Every path
  // is opened without following symbolic links when its turn comes.
  struct Mount {
    std::string path;
    bool readOnly = false;
  };
  std::vector<Mount> mounts;
  // Folders covered by an empty read-only file system: the user's session
  // sockets (bus, agents, display), through which a program could ask a
  // service to start something that outlives it.
  std::vector<std::string> hidden;
};

// What to isolate for a run in `folder` (resolved, absolute). With
// `protectRepositories`, every ".git" found in the folder (a bounded walk that
// does not enter ".git" folders) becomes read-only. `keepVisible` lists places
// the run must still see (its folder, temporary folder and programs), so no
// folder above one of them is hidden. Reads the file system; call before
// starting the child.
IsolationPlan planIsolation(const std::string& folder, bool protectRepositories,
                            const std::vector<std::string>& keepVisible);

// In a child just made in new user, mount and process-id namespaces, with
// only async-signal-safe calls; each returns 0 or the errno value of the step
// that failed. First the ids are mapped and the mounts made private: where
// that fails, this system does not let us isolate. Then the view is built.
int enterIsolation(const IsolationPlan& plan) noexcept;
int buildIsolatedView(const IsolationPlan& plan) noexcept;

// Changes into the folder at `path` as this namespace shows it, when it is
// the folder `checkedFd` was opened on (ESTALE when another took its place).
// A descriptor opened before the namespace was made would bypass its mounts.
int enterWorkingDirectory(const std::string& path, int checkedFd) noexcept;

// A child alone in a user namespace of its own, so that its process limit
// (RLIMIT_NPROC, which the kernel counts per user and namespace) counts only
// the child, its threads and what it starts, never the user's other
// processes: whatever it does, the user can still start programs. Root,
// whom that limit does not bind, becomes the unprivileged "nobody" first.
struct ThreadLimitPlan {
  int processes = 0;  // the most at once, the child's first thread included
  bool dropRoot = false;
  std::string userMap;  // "id id 1": the ids stay as they were, where allowed
  std::string groupMap;
};

// The plan for this process's user; call before starting the child.
ThreadLimitPlan planThreadLimit(int processes);

// In a child just forked, with only async-signal-safe calls: 0, or the errno
// value of the step that failed (the system refuses such namespaces).
int enterThreadLimit(const ThreadLimitPlan& plan) noexcept;

}  // namespace bv
