#include "localtools/process_spawn.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "core/log/log.h"
#include "core/scope/scope_guard.h"
#include "localtools/process_isolation.h"

extern char** environ;

namespace bv {
namespace {

// A copy of `fd` numbered 3 or higher, so that placing descriptors on 0, 1
// and 2 in the child cannot overwrite one that is still to be placed.
UniqueFd highCopy(int fd) {
  UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
  if (!copy) throw SpawnError(errno);
  return copy;
}

// What the child reports before exec: nothing when exec succeeded.
struct LaunchReport {
  enum Stage : int { none = 0, noNamespaces = 1, failed = 2, noThreadLimit = 3 };
  int stage = none;
  int error = 0;
};

// The helpers below run in the child between fork and exec: only
// async-signal-safe calls. Each returns 0 or the errno of its failure.

// Handlers of the app make no sense in the program, and a signal it ignores
// (SIGPIPE, typically) must not stay ignored there.
void resetSignalHandling() {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &byDefault, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

int placeStandardStreams(int nullFd, int outputFd, int errorFd) {
  if (::dup2(nullFd, STDIN_FILENO) < 0) return errno;
  if (::dup2(outputFd, STDOUT_FILENO) < 0) return errno;
  if (::dup2(errorFd, STDERR_FILENO) < 0) return errno;
  return 0;
}

// The Landlock ruleset, which also forbids gaining privileges on exec.
int restrictToRuleset(int rulesetFd) {
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
  if (::syscall(SYS_landlock_restrict_self, rulesetFd, 0) != 0) return errno;
  return 0;
}

[[noreturn]] void startChild(const SpawnRequest& request, const IsolationPlan* isolation,
                             const ThreadLimitPlan* threadLimit, int nullFd, int outputFd, int errorFd, int reportFd,
                             char* const* argv, char* const* envp) {
  LaunchReport report{LaunchReport::failed, 0};
  do {
    resetSignalHandling();
    if (isolation) {
      if ((report.error = enterIsolation(*isolation)) != 0) {
        report.stage = LaunchReport::noNamespaces;
        break;
      }
      if ((report.error = buildIsolatedView(*isolation)) != 0) {
        // A kernel too old for the calls that build the view.
        if (report.error == ENOSYS) report.stage = LaunchReport::noNamespaces;
        break;
      }
    }
    if (threadLimit && (report.error = enterThreadLimit(*threadLimit)) != 0) {
      report.stage = LaunchReport::noThreadLimit;
      break;
    }
    if (::setpgid(0, 0) != 0) {
      report.error = errno;
      break;
    }
    if ((report.error = placeStandardStreams(nullFd, outputFd, errorFd)) != 0) break;
    if (isolation) {
      if ((report.error = enterWorkingDirectory(request.workingDirectory, request.workingDirectoryFd)) != 0) {
        if (report.error == ENOSYS) report.stage = LaunchReport::noNamespaces;
        break;
      }
    } else if (::fchdir(request.workingDirectoryFd) != 0) {
      report.error = errno;
      break;
    }
    // Descriptors that other threads opened without close-on-exec stay with
    // the app. An old kernel without close_range leaves them; ours are marked.
    ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
    if (request.rulesetFd >= 0 && (report.error = restrictToRuleset(request.rulesetFd)) != 0) break;
    ::execve(request.executable.c_str(), argv, envp);
    report.error = errno;
    // A program nobody may not reach runs as root after all, unbounded.
    if (threadLimit && threadLimit->dropRoot && report.error == EACCES) report.stage = LaunchReport::noThreadLimit;
  } while (false);
  [[maybe_unused]] const ssize_t written = ::write(reportFd, &report, sizeof report);
  ::_exit(127);
}

// The pipe on which the child says what kept it from exec; it ends for the
// reader when the child execs or exits.
void openReportPipe(UniqueFd& read, UniqueFd& write) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw SpawnError(errno);
  read.reset(ends[0]);
  write.reset(ends[1]);
}

LaunchReport readLaunchReport(int fd) {
  LaunchReport report;
  size_t got = 0;
  while (got < sizeof report) {
    const ssize_t n = ::read(fd, reinterpret_cast<char*>(&report) + got, sizeof report - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got == sizeof report ? report : LaunchReport{};
}

void reapFailedChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// A child like fork's, as the first process of new user, mount and
// process-id namespaces; -1 with errno when the system refuses them.
pid_t forkIntoNamespaces() {
  return static_cast<pid_t>(
      ::syscall(SYS_clone, CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWPID | SIGCHLD, nullptr, nullptr, nullptr, nullptr));
}

void noteNoThreadLimit(const std::string& executable, const ThreadLimitPlan& plan, int error) {
  static std::once_flag once;
  std::call_once(once, [&] {
    const std::string why = plan.dropRoot && error == EACCES
                                ? "the user nobody, whom root's copy would run as, may not run it"
                                : std::string("this system refuses it a user namespace: ") + std::strerror(error);
    log::warning(log::domain::localtools, executable + " runs without a process limit of its own (" + why +
                                              "); its threads are bounded only by the user's own limit");
  });
}

void noteNoNamespaces(int error) {
  static std::once_flag once;
  std::call_once(once, [error] {
    log::warning(log::domain::localtools,
                 std::string("programs of the local tools run without namespaces of their own (") +
                     std::strerror(error) + "): what they start may outlive them");
  });
}

// The base environment (the app's when none) with the overrides in place of
// same-named entries.
std::vector<std::string> mergedEnvironment(const std::optional<std::vector<std::string>>& base,
                                           const std::vector<std::string>& overrides) {
  auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string_view> entries;
  if (base) {
    entries.assign(base->begin(), base->end());
  } else {
    for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
  }
  std::vector<std::string> merged;
  for (const std::string_view text : entries) {
    const bool replaced = std::any_of(overrides.begin(), overrides.end(),
                                      [&](const std::string& o) { return nameOf(o) == nameOf(text); });
    if (!replaced) merged.emplace_back(text);
  }
  merged.insert(merged.end(), overrides.begin(), overrides.end());
  return merged;
}

// The program's arguments and environment as exec takes them. `envp` points
// into `environment` (moving the vector keeps its strings in place); empty
// when the program gets the app's own environment.
struct ExecArguments {
  std::vector<char*> argv;
  std::vector<std::string> environment;
  std::vector<char*> envp;
};

ExecArguments execArguments(const SpawnRequest& request) {
  ExecArguments out;
  out.argv.reserve(request.arguments.size() + 2);
  out.argv.push_back(const_cast<char*>(request.executable.c_str()));
  for (const std::string& argument : request.arguments) out.argv.push_back(const_cast<char*>(argument.c_str()));
  out.argv.push_back(nullptr);
  if (request.environment || !request.environmentOverrides.empty()) {
    out.environment = mergedEnvironment(request.environment, request.environmentOverrides);
    for (std::string& entry : out.environment) out.envp.push_back(entry.data());
    out.envp.push_back(nullptr);
  }
  return out;
}

// Forks (into new namespaces when `isolated`) and runs `child` in the child,
// which never returns; the child's pid, or -1 with errno.
template <typename Child>
pid_t forkChild(bool isolated, Child&& child) {
  // No signal handler of the app runs in the child before exec; the
  // calling thread's mask comes back once the fork is done.
  sigset_t all;
  sigset_t saved;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &saved);
  const ScopeGuard restoreMask([&] { pthread_sigmask(SIG_SETMASK, &saved, nullptr); });
  const pid_t pid = isolated ? forkIntoNamespaces() : ::fork();
  if (pid == 0) child();
  return pid;
}

}  // namespace

SpawnError::SpawnError(int error) : std::runtime_error(std::strerror(error)), error_(error) {}

SpawnedProcess spawnProcess(const SpawnRequest& request) {
  UniqueFd nullFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!nullFd) throw SpawnError(errno);
  const UniqueFd null = highCopy(request.inputFd >= 0 ? request.inputFd : nullFd.get());
  const UniqueFd output = highCopy(request.outputFd);
  const UniqueFd error = highCopy(request.errorFd);
  UniqueFd reportRead;
  UniqueFd reportWrite;
  openReportPipe(reportRead, reportWrite);

  const ExecArguments exec = execArguments(request);

  const IsolationPlan* isolation = request.isolation;
  const ThreadLimitPlan* threadLimit = request.threadLimit;
  for (;;) {
    const pid_t pid = forkChild(isolation != nullptr, [&] {
      startChild(request, isolation, threadLimit, null.get(), output.get(), error.get(), reportWrite.get(),
                 exec.argv.data(), exec.envp.empty() ? environ : exec.envp.data());
    });
    if (pid < 0 && isolation && errno != EAGAIN && errno != ENOMEM) {
      noteNoNamespaces(errno);
      isolation = nullptr;
      continue;
    }
    if (pid < 0) throw SpawnError(errno);
    // Also from this side, so the group exists before anyone signals it.
    ::setpgid(pid, pid);

    // The report pipe ends for us when the child execs or exits; each try
    // needs a pipe of its own.
    UniqueFd ownRead = std::move(reportRead);
    reportWrite.reset();
    const LaunchReport report = readLaunchReport(ownRead.get());
    // What this system refuses, the child starts again without.
    if (report.stage == LaunchReport::noNamespaces || report.stage == LaunchReport::noThreadLimit) {
      reapFailedChild(pid);
      if (report.stage == LaunchReport::noNamespaces) {
        noteNoNamespaces(report.error);
        isolation = nullptr;
      } else {
        noteNoThreadLimit(request.executable, *threadLimit, report.error);
        threadLimit = nullptr;
      }
      openReportPipe(reportRead, reportWrite);
      continue;
    }
    if (report.stage == LaunchReport::failed) {
      reapFailedChild(pid);
      throw SpawnError(report.error);
    }
    SpawnedProcess spawned;
    spawned.pid = pid;
    spawned.pidfd.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    spawned.isolated = isolation != nullptr;
    return spawned;
  }
}

}  // namespace bv
