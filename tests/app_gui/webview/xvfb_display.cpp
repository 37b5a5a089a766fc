/*
 * Starts Xvfb as a child process with -displayfd, reads the display number it reports through a
 * pipe, and stops the child in the destructor. The constructor either returns with name_ set to
 * ":<number>" or throws. On a startup time-out it first kills and reaps the child; if spawning
 * fails, no child exists.
 */
#include "xvfb_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace bv::test {

namespace {

constexpr int kDisplayFd = 3;
constexpr auto kStartLimit = std::chrono::seconds(10);

}  // namespace

XvfbDisplay::XvfbDisplay() {
  int fds[2];
  // O_CLOEXEC keeps both ends out of the child except where the dup2 places one.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  // Keep the write end away from descriptor 3, where Xvfb expects it.
  const int writeEnd = fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
  // The copy is numbered 10 or higher, so the dup2 onto 3 always copies from a different
  // descriptor; the original is closed.
  close(fds[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child gets the write end as descriptor 3, matching "-displayfd 3"; dup2 clears
  // close-on-exec on the copy.
  posix_spawn_file_actions_adddup2(&actions, writeEnd, kDisplayFd);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {"Xvfb",        "-displayfd", "3",   "-screen",  "0",
                        "1280x800x24", "-nolisten",  "tcp", "-noreset", nullptr};
  const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Closing the parent's write end lets the read end see end of file if Xvfb exits without
  // writing.
  close(writeEnd);
  if (spawned != 0) {
    close(fds[0]);
    throw std::runtime_error(std::string("cannot start Xvfb: ") + std::strerror(spawned));
  }

  // Xvfb writes the display number and a newline once it accepts clients.
  std::string digits;
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  // Reads in chunks until the text ends in a newline; each poll waits only for the time left, so
  // the whole wait stays within kStartLimit.
  while (digits.empty() || digits.back() != '\n') {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd waiting{fds[0], POLLIN, 0};
    // A time-out, a poll error or no data all end the loop, leaving an unterminated result that is
    // treated as failure.
    if (left.count() <= 0 || poll(&waiting, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[16];
    const ssize_t got = read(fds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    digits.append(buffer, static_cast<std::size_t>(got));
  }
  close(fds[0]);
  if (digits.empty() || digits.back() != '\n') {
    // Killing and reaping the child leaves neither a running server nor a zombie when startup
    // fails.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    throw std::runtime_error("Xvfb did not report a display within 10 seconds");
  }
  digits.pop_back();
  name_ = ":" + digits;
}

XvfbDisplay::~XvfbDisplay() {
  // Asks Xvfb to stop, then waits for it to exit.
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

}  // namespace bv::test
