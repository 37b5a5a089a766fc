/*
 * Runs a Node script as a child process that serves on a port held by a LoopbackPortHold. start
 * finds Node, checks the script's packages and spawns the child. The child's standard input is a
 * pipe from this process, its output a pipe read for the "LISTENING <port>" line, and its errors
 * go to an unlinked temporary file. stop ends the child and closes the two pipes but keeps the
 * error file, so stderrText still works. restart and the destructor close everything and, for
 * restart, start again on the same held port.
 */
#include "support/node_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "support/eventually.h"

// Passed to posix_spawn so the child gets this process's environment unchanged.
extern char** environ;

namespace bv::test {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Generous: many servers start at once when the suite runs in parallel.
constexpr auto kStartTimeout = std::chrono::seconds(60);
// How long stop waits after SIGTERM before sending SIGKILL.
constexpr auto kStopGrace = std::chrono::seconds(5);

std::runtime_error sysError(const std::string& what) { return std::runtime_error(what + ": " + std::strerror(errno)); }

// PATH is split at ':', and empty or relative entries are skipped. With PATH
// "bin:/opt/n:/usr/bin", /opt/n/node is tried first, and the first executable regular file wins.
fs::path findNode() {
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest(path);
    while (!rest.empty()) {
      auto colon = rest.find(':');
      std::string_view dir = rest.substr(0, colon);
      rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
      if (dir.empty() || dir.front() != '/') continue;  // only absolute entries
      fs::path candidate = fs::path(dir) / "node";
      std::error_code ec;
      if (fs::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
  }
  if (access("/usr/bin/node", X_OK) == 0) return "/usr/bin/node";
  throw std::runtime_error("Node is not installed (no node on PATH or at /usr/bin/node): run scripts/install-deps.sh");
}

// For script tests/server/server.mjs and package "jose", this looks for
// tests/server/node_modules/jose/package.json. A filesystem error counts as missing.
void checkPackagesInstalled(const NodeServer::Options& options) {
  const fs::path modules = options.script.parent_path() / "node_modules";
  std::error_code ec;
  if (!fs::exists(modules / options.requiredPackage / "package.json", ec)) {
    throw std::runtime_error(options.name + "'s packages are missing (" + modules.string() +
                             "): run scripts/install-deps.sh");
  }
}

// Keeps a descriptor clear of 0-2 so the child's dup2 onto them cannot clobber
// another of its descriptors (the test process may run with stdio closed).
int aboveStdio(int fd) {
  if (fd > 2) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (moved < 0) throw sysError("fcntl(F_DUPFD_CLOEXEC)");
  close(fd);
  return moved;
}

// Resetting to -1 makes repeated calls harmless, which lets stop and closeDescriptors run in any
// order and more than once.
void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

// A throwing constructor runs no destructor, so a partly started child is reaped and every
// descriptor closed here.
NodeServer::NodeServer(Options options) : options_(std::move(options)) {
  try {
    start();
  } catch (...) {
    stop();
    closeDescriptors();
    throw;
  }
}

NodeServer::~NodeServer() {
  stop();
  closeDescriptors();
}

fs::path NodeServer::sourcePath(std::string_view relative) { return fs::path(BV_SOURCE_DIR) / relative; }

void NodeServer::start() {
  const fs::path node = findNode();
  checkPackagesInstalled(options_);

  // Standard error goes to a file rather than a pipe, so a child that writes much cannot block on
  // a pipe nobody reads, and the text can be re-read from the start at any time.
  std::string stderrPattern = (fs::temp_directory_path() / "bv-nodeserver-XXXXXX").string();
  stderrFd_ = mkostemp(stderrPattern.data(), O_CLOEXEC);
  if (stderrFd_ < 0) throw sysError("mkostemp");
  unlink(stderrPattern.c_str());  // lives as long as the descriptors
  stderrFd_ = aboveStdio(stderrFd_);

  // in[0] becomes the child's standard input and in[1] ours; out[1] its standard output and out[0]
  // ours. All are close-on-exec, so the child keeps only the copies made by its dup2 actions.
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) throw sysError("pipe2");
  in[0] = aboveStdio(in[0]);
  stdinFd_ = aboveStdio(in[1]);
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    throw sysError("pipe2");
  }
  stdoutFd_ = aboveStdio(out[0]);
  out[1] = aboveStdio(out[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, stderrFd_, STDERR_FILENO);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with no signal blocked, whatever this thread blocks, so the SIGTERM from stop
  // can reach it.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);

  // For example {node, ".../server.mjs", "--port", "40123", extra arguments…}. argv points into
  // args, so args must outlive posix_spawn.
  std::vector<std::string> args = {node.string(), options_.script.string(), "--port", std::to_string(portHold_.port())};
  args.insert(args.end(), options_.arguments.begin(), options_.arguments.end());
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int rc = posix_spawn(&pid_, node.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // Our copies of the child's ends are closed so that reading stdoutFd_ sees end-of-file once the
  // child exits.
  close(in[0]);
  close(out[1]);
  // posix_spawn returns its error number instead of setting errno.
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + node.string() + ": " + std::strerror(rc));
  }

  // Wait for "LISTENING <port>".
  const auto deadline = Clock::now() + kStartTimeout;
  std::string line;
  // Output is gathered until the first newline. poll waits at most the milliseconds left before
  // the deadline, interrupted calls are retried, and a read of 0 means the child closed its output
  // before reporting.
  while (line.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      throw std::runtime_error(options_.name + " did not report its port within " +
                               std::to_string(kStartTimeout.count()) + " s; its output: " + line +
                               "; its errors: " + stderrText());
    }
    pollfd pfd{stdoutFd_, POLLIN, 0};
    int ready = poll(&pfd, 1, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) throw sysError("poll");
    if (ready <= 0) continue;
    char buffer[256];
    ssize_t n = read(stdoutFd_, buffer, sizeof buffer);
    if (n < 0 && errno != EINTR) throw sysError("read");
    if (n == 0) {
      throw std::runtime_error(options_.name + " exited before reporting its port; its output: " + line +
                               "; its errors: " + stderrText());
    }
    if (n > 0) line.append(buffer, static_cast<size_t>(n));
  }
  // Only the first line counts; anything after it is dropped.
  line.resize(line.find('\n'));

  constexpr std::string_view kPrefix = "LISTENING ";
  int port = 0;
  bool parsed = false;
  if (std::string_view(line).starts_with(kPrefix)) {
    const char* first = line.data() + kPrefix.size();
    const char* last = line.data() + line.size();
    auto [end, ec] = std::from_chars(first, last, port);
    // "LISTENING 40123" parses; "LISTENING 40123x" fails because end must reach last, and
    // "LISTENING 0" fails the range. The port must also be the held one.
    parsed = ec == std::errc{} && end == last && port > 0 && port <= 65535;
  }
  if (!parsed || port != portHold_.port()) {
    throw std::runtime_error(options_.name + " reported \"" + line + "\" instead of listening on port " +
                             std::to_string(portHold_.port()));
  }
}

// Closing all descriptors first gives the new start a fresh error file. A failed start keeps that
// file, so stderrText still shows why.
void NodeServer::restart() {
  stop();
  closeDescriptors();
  try {
    start();
  } catch (...) {
    stop();
    throw;
  }
}

void NodeServer::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // The child is polled without blocking for up to kStopGrace. An error other than EINTR, such
    // as no such child, also counts as ended.
    const bool ended = eventually(
        [&] {
          const pid_t done = waitpid(pid_, nullptr, WNOHANG);
          return done == pid_ || (done < 0 && errno != EINTR);
        },
        kStopGrace);
    if (!ended) {
      kill(pid_, SIGKILL);
      // After SIGKILL the wait blocks, retrying only when interrupted.
      while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    // Clearing pid_ makes a second stop skip the signals.
    pid_ = -1;
  }
  closeFd(stdinFd_);
  closeFd(stdoutFd_);
}

// Standard error stays readable after stop() until the object goes.
void NodeServer::closeDescriptors() {
  closeFd(stdinFd_);
  closeFd(stdoutFd_);
  closeFd(stderrFd_);
}

std::string NodeServer::origin() const { return "http://127.0.0.1:" + std::to_string(portHold_.port()); }

std::string NodeServer::url(std::string_view path) const { return origin() + std::string(path); }

// pread from offset 0 in 4 KiB chunks leaves alone the file position the child's copy shares. A
// closed descriptor gives an empty string.
std::string NodeServer::stderrText() const {
  std::string text;
  if (stderrFd_ < 0) return text;
  char buffer[4096];
  off_t offset = 0;
  for (;;) {
    ssize_t n = pread(stderrFd_, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    offset += n;
  }
  return text;
}

}  // namespace bv::test
