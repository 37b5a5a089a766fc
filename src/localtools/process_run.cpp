#include "localtools/process_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <thread>

#include "core/concurrency/cancelled.h"
#include "core/concurrency/stop_wake.h"
#include "core/concurrency/thread_name.h"
#include "localtools/process_isolation.h"
#include "localtools/process_spawn.h"

namespace bv {
namespace {

using Clock = std::chrono::steady_clock;

// Without a pidfd the end of the child is noticed by looking this often.
constexpr std::chrono::milliseconds kExitPollInterval{10};
// After SIGKILL the child is waited for this long before a helper thread
// takes over reaping it (a process stuck in the kernel cannot die at once).
constexpr std::chrono::seconds kReapLimit{1};
// Reads of a full pipe past the drain's deadline: 64 KiB each, more than a
// pipe holds.
constexpr int kReadsPastDeadline = 64;

// One pipe read into a capped buffer.
class Capture {
 public:
  Capture(UniqueFd readEnd, size_t cap) : fd_(std::move(readEnd)), cap_(cap) {}

  bool open() const { return static_cast<bool>(fd_); }
  int fd() const { return fd_.get(); }
  std::string& bytes() { return bytes_; }
  bool truncated() const { return truncated_; }

  // Reads what is available; closes the pipe at its end.
  void readAvailable() {
    std::array<char, 65536> chunk;
    const ssize_t n = ::read(fd_.get(), chunk.data(), chunk.size());
    if (n < 0) {
      if (errno != EINTR && errno != EAGAIN) fd_.reset();
      return;
    }
    if (n == 0) {
      fd_.reset();
      return;
    }
    append(std::string_view(chunk.data(), static_cast<size_t>(n)));
  }

 private:
  void append(std::string_view data) {
    if (bytes_.size() >= cap_) {
      truncated_ = true;
      return;
    }
    const size_t room = cap_ - bytes_.size();
    if (data.size() > room) {
      data = data.substr(0, room);
      truncated_ = true;
    }
    bytes_.append(data);
  }

  UniqueFd fd_;
  size_t cap_;
  std::string bytes_;
  bool truncated_ = false;
};

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

Pipe makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe2");
  }
  // Only our end is non-blocking; the child writes as programs expect.
  ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) & ~O_NONBLOCK);
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// True once the child has ended; it stays unreaped, so its id (and the
// group's) cannot be reused while we may still signal the group.
bool hasEnded(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return errno != EINTR;  // ECHILD: someone else reaped it
  }
  return info.si_pid == pid;
}

struct Ending {
  int status = 0;
  int signal = 0;
};

Ending reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return {};
  }
  if (WIFEXITED(status)) return {WEXITSTATUS(status), 0};
  if (WIFSIGNALED(status)) return {WTERMSIG(status), WTERMSIG(status)};
  return {status, 0};
}

class Supervisor {
 public:
  enum class Wait { ended, deadlinePassed, stopped };

  Supervisor(SpawnedProcess child, std::vector<Capture*> captures, const StopWake* wake)
      : child_(std::move(child)), captures_(std::move(captures)), wake_(wake) {}

  // Reads the pipes until the child ends, the deadline passes or, when a
  // stop token is given, a stop is requested.
  Wait waitForEnd(Clock::time_point deadline, const std::stop_token* stop) {
    while (!hasEnded(child_.pid)) {
      if (stop && stop->stop_requested()) return Wait::stopped;
      const auto now = Clock::now();
      if (now >= deadline) return Wait::deadlinePassed;
      auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
      if (!child_.pidfd) wait = std::min<std::chrono::milliseconds>(wait, kExitPollInterval);
      pollOnce(wait, true, stop != nullptr);
    }
    return Wait::ended;
  }

  // Reads the pipes to their end, but not past the deadline: a descendant
  // that keeps them open does not hold the caller. What they hold already
  // is read even past it (a program's last bytes, written as it exited).
  void drain(Clock::time_point deadline) {
    for (int pastDeadline = 0;;) {
      if (std::none_of(captures_.begin(), captures_.end(), [](Capture* c) { return c->open(); })) return;
      const auto now = Clock::now();
      if (now >= deadline && pastDeadline++ == kReadsPastDeadline) return;
      pollOnce(std::chrono::ceil<std::chrono::milliseconds>(std::max(deadline - now, Clock::duration::zero())), false,
               false);
    }
  }

  // After a normal exit: what the program left running in its group ends
  // with it, then it is reaped.
  Ending endGroupAndReap() {
    signalGroup(SIGKILL);
    return reap(child_.pid);
  }

  // Ends the whole group: SIGTERM, SIGKILL once the grace time has passed,
  // then the child is reaped.
  void end(Clock::duration grace) {
    signalGroup(SIGTERM);
    waitForEnd(Clock::now() + grace, nullptr);
    signalGroup(SIGKILL);
    reapAfterKill();
  }

 private:
  void signalGroup(int sig) const { ::kill(-child_.pid, sig); }

  // Waits a little for a killed child; past that a helper thread reaps it.
  void reapAfterKill() {
    if (waitForEnd(Clock::now() + kReapLimit, nullptr) == Wait::ended) {
      reap(child_.pid);
      return;
    }
    std::thread([pid = child_.pid] {
      nameThisThread("bv-reaper");
      reap(pid);
    }).detach();
  }

  void pollOnce(std::chrono::milliseconds wait, bool withExit, bool withStop) {
    std::vector<pollfd> fds;
    std::vector<Capture*> owners;
    for (Capture* capture : captures_) {
      if (!capture->open()) continue;
      fds.push_back({capture->fd(), POLLIN, 0});
      owners.push_back(capture);
    }
    if (withExit && child_.pidfd) fds.push_back({child_.pidfd.get(), POLLIN, 0});
    // Nothing is read from it: the caller returns once the stop is seen.
    if (withStop && wake_) fds.push_back({wake_->fd(), POLLIN, 0});
    const int timeout = static_cast<int>(std::min<long long>(wait.count(), 60'000));
    if (fds.empty()) {
      ::poll(nullptr, 0, timeout);
      return;
    }
    if (::poll(fds.data(), fds.size(), timeout) <= 0) return;
    for (size_t i = 0; i < owners.size(); ++i) {
      if (fds[i].revents != 0) owners[i]->readAvailable();
    }
  }

  SpawnedProcess child_;
  std::vector<Capture*> captures_;
  const StopWake* wake_;
};

IsolationPlan isolationFor(const ProcessRun& run) {
  std::vector<std::string> visible = {run.executable, run.workingDirectory};
  std::string folder = run.workingDirectory;
  bool writable = false;
  if (run.confinement) {
    folder = run.confinement->folder;
    writable = run.confinement->folderWritable;
    visible.push_back(folder);
    visible.push_back(run.confinement->temporaryFolder);
    visible.insert(visible.end(), run.confinement->programs.begin(), run.confinement->programs.end());
  }
  return planIsolation(folder, writable, visible);
}

ProcessOutcome launchFailure(int error) {
  ProcessOutcome outcome;
  outcome.end = ProcessOutcome::End::launchFailed;
  outcome.launchError = error;
  return outcome;
}

// The child's program, folder, input, output and environment as the run
// gives them.
SpawnRequest spawnRequestFor(const ProcessRun& run, int folderFd, int outputFd, int errorFd) {
  SpawnRequest request;
  request.executable = run.executable;
  request.arguments = run.arguments;
  request.workingDirectoryFd = folderFd;
  request.workingDirectory = run.workingDirectory;
  request.inputFd = run.inputFd;
  request.outputFd = outputFd;
  request.errorFd = errorFd;
  request.environmentOverrides = run.environmentOverrides;
  request.environment = run.environment;
  return request;
}

// Reads the started child's output until it ends, its time is up or the
// run is stopped (Cancelled), and ends what it left running.
ProcessOutcome supervise(const ProcessRun& run, SpawnedProcess child, Pipe output, std::optional<Pipe> error,
                         const StopWake* wake, std::stop_token& stop) {
  ProcessOutcome outcome;
  const auto started = Clock::now();
  outcome.isolated = child.isolated;
  output.write.reset();
  if (error) error->write.reset();

  Capture out(std::move(output.read), run.maxOutputBytes);
  std::optional<Capture> err;
  std::vector<Capture*> captures{&out};
  if (error) {
    err.emplace(std::move(error->read), run.maxErrorBytes);
    captures.push_back(&*err);
  }
  const auto grace = std::chrono::duration_cast<Clock::duration>(run.graceTime);
  Supervisor supervisor(std::move(child), captures, wake);

  switch (supervisor.waitForEnd(started + std::chrono::duration_cast<Clock::duration>(run.timeLimit), &stop)) {
    case Supervisor::Wait::ended: break;
    case Supervisor::Wait::deadlinePassed:
      supervisor.end(grace);
      outcome.end = ProcessOutcome::End::timedOut;
      return outcome;
    case Supervisor::Wait::stopped: supervisor.end(grace); throw Cancelled{};
  }
  supervisor.drain(Clock::now() + grace);
  const Ending ending = supervisor.endGroupAndReap();
  outcome.status = ending.status;
  outcome.signal = ending.signal;
  outcome.output = std::move(out.bytes());
  outcome.outputTruncated = out.truncated();
  if (err) outcome.errorOutput = std::move(err->bytes());
  return outcome;
}

}  // namespace

ProcessOutcome runProcess(const ProcessRun& run, std::stop_token stop) {
  throwIfCancelled(stop);
  UniqueFd folder(run.workingDirectoryFd >= 0
                      ? ::fcntl(run.workingDirectoryFd, F_DUPFD_CLOEXEC, 0)
                      : ::open(run.workingDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return launchFailure(errno);
  // A run that cannot be confined or given its pipes does not start.
  UniqueFd ruleset;
  Pipe output;
  std::optional<Pipe> error;
  std::optional<StopWake> wake;
  try {
    if (run.confinement) ruleset = buildConfinementRuleset(*run.confinement);
    output = makePipe();
    if (!run.mergeErrorIntoOutput) error = makePipe();
    if (stop.stop_possible()) wake.emplace(stop);
  } catch (const std::system_error& e) {
    return launchFailure(e.code().value());
  }

  std::optional<IsolationPlan> isolation;
  if (run.ownNamespaces) isolation = isolationFor(run);
  std::optional<ThreadLimitPlan> threadLimit;
  if (run.threadLimit > 0) threadLimit = planThreadLimit(run.threadLimit);

  SpawnRequest request =
      spawnRequestFor(run, folder.get(), output.write.get(), error ? error->write.get() : output.write.get());
  request.isolation = isolation ? &*isolation : nullptr;
  request.threadLimit = threadLimit ? &*threadLimit : nullptr;
  request.rulesetFd = ruleset ? ruleset.get() : -1;

  SpawnedProcess child;
  try {
    child = spawnProcess(request);
  } catch (const SpawnError& e) {
    return launchFailure(e.error());
  }
  return supervise(run, std::move(child), std::move(output), std::move(error), wake ? &*wake : nullptr, stop);
}

}  // namespace bv
