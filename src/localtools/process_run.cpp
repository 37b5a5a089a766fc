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

int reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 0;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return WTERMSIG(status);
  return status;
}

class Supervisor {
 public:
  Supervisor(SpawnedProcess child, std::vector<Capture*> captures)
      : child_(std::move(child)), captures_(std::move(captures)) {}

  // Reads the pipes until the child ends or the deadline passes; true when
  // it ended.
  bool waitForEnd(Clock::time_point deadline) {
    while (!hasEnded(child_.pid)) {
      const auto now = Clock::now();
      if (now >= deadline) return false;
      auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
      if (!child_.pidfd) wait = std::min<std::chrono::milliseconds>(wait, kExitPollInterval);
      pollOnce(wait, true);
    }
    return true;
  }

  // Reads the pipes to their end, but not past the deadline: a descendant
  // that keeps them open does not hold the caller.
  void drain(Clock::time_point deadline) {
    for (;;) {
      if (std::none_of(captures_.begin(), captures_.end(), [](Capture* c) { return c->open(); })) return;
      const auto now = Clock::now();
      if (now >= deadline) return;
      pollOnce(std::chrono::ceil<std::chrono::milliseconds>(deadline - now), false);
    }
  }

  void signalGroup(int sig) const { ::kill(-child_.pid, sig); }

  int reapNow() { return reap(child_.pid); }

  // Waits a little for a killed child; past that a helper thread reaps it.
  void reapAfterKill() {
    if (waitForEnd(Clock::now() + kReapLimit)) {
      reap(child_.pid);
      return;
    }
    std::thread([pid = child_.pid] { reap(pid); }).detach();
  }

 private:
  void pollOnce(std::chrono::milliseconds wait, bool withExit) {
    std::vector<pollfd> fds;
    std::vector<Capture*> owners;
    for (Capture* capture : captures_) {
      if (!capture->open()) continue;
      fds.push_back({capture->fd(), POLLIN, 0});
      owners.push_back(capture);
    }
    if (withExit && child_.pidfd) fds.push_back({child_.pidfd.get(), POLLIN, 0});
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

}  // namespace

ProcessOutcome runProcess(const ProcessRun& run) {
  ProcessOutcome outcome;
  UniqueFd folder(run.workingDirectoryFd >= 0 ? ::fcntl(run.workingDirectoryFd, F_DUPFD_CLOEXEC, 0)
                                              : ::open(run.workingDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) {
    outcome.end = ProcessOutcome::End::launchFailed;
    outcome.launchError = errno;
    return outcome;
  }
  // A run that cannot be confined or given its pipes does not start.
  UniqueFd ruleset;
  Pipe output;
  std::optional<Pipe> error;
  try {
    if (run.confinement) ruleset = buildConfinementRuleset(*run.confinement);
    output = makePipe();
    if (!run.mergeErrorIntoOutput) error = makePipe();
  } catch (const std::system_error& e) {
    outcome.end = ProcessOutcome::End::launchFailed;
    outcome.launchError = e.code().value();
    return outcome;
  }

  std::optional<IsolationPlan> isolation;
  if (run.ownNamespaces) isolation = isolationFor(run);

  SpawnRequest request;
  request.executable = run.executable;
  request.arguments = run.arguments;
  request.workingDirectoryFd = folder.get();
  request.workingDirectory = run.workingDirectory;
  request.isolation = isolation ? &*isolation : nullptr;
  request.outputFd = output.write.get();
  request.errorFd = error ? error->write.get() : output.write.get();
  request.rulesetFd = ruleset ? ruleset.get() : -1;
  request.environmentOverrides = run.environmentOverrides;

  SpawnedProcess child;
  try {
    child = spawnProcess(request);
  } catch (const SpawnError& e) {
    outcome.end = ProcessOutcome::End::launchFailed;
    outcome.launchError = e.error();
    return outcome;
  }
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
  Supervisor supervisor(std::move(child), captures);

  if (!supervisor.waitForEnd(started + std::chrono::duration_cast<Clock::duration>(run.timeLimit))) {
    supervisor.signalGroup(SIGTERM);
    supervisor.waitForEnd(Clock::now() + grace);
    supervisor.signalGroup(SIGKILL);
    supervisor.reapAfterKill();
    outcome.end = ProcessOutcome::End::timedOut;
    return outcome;
  }
  supervisor.drain(Clock::now() + grace);
  outcome.status = supervisor.reapNow();
  outcome.output = std::move(out.bytes());
  outcome.outputTruncated = out.truncated();
  if (err) outcome.errorOutput = std::move(err->bytes());
  return outcome;
}

}  // namespace bv
