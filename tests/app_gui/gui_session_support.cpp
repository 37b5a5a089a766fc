/*
 * Runs a private X display for GUI tests, along with helpers that run outside programs against it.
 * GuiSession's constructor forks Xvfb, reads the display number that Xvfb writes to a pipe, and
 * creates private home, XDG and bridge folders; environment() then points child programs at that
 * display and those folders. runToEnd spawns a program with stdout and stderr appended to a log
 * file and waits through waitForExit, which kills the child once its time limit passes. The
 * destructor scans the scratch folder's .log files for toolkit warnings, adding a test failure for
 * each, before it stops Xvfb.
 */
#include "gui_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/eventually.h"
#include "support/spawn_program.h"
#include "support/toolkit_warnings.h"

extern char** environ;

namespace bv::test {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// Polls waitpid without blocking until the child is reaped or waitpid fails for a reason other
// than EINTR; returns the exit code, 128 plus the signal number for a signalled child (SIGKILL, 9,
// gives 137), or -1 when waiting failed or the limit passed, in which case the child is killed and
// reaped.
int waitForExit(pid_t pid, std::chrono::milliseconds limit) {
  int status = 0;
  pid_t done = 0;
  eventually(
      [&] {
        done = ::waitpid(pid, &status, WNOHANG);
        return done == pid || (done < 0 && errno != EINTR);
      },
      limit);
  if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (done < 0) return -1;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

int runToEnd(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
             const std::filesystem::path& logFile, std::chrono::milliseconds limit) {
  // O_CLOEXEC keeps this descriptor out of the child except through the dup2 actions below, which
  // install it as stdout and stderr.
  const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, log, 1);
  posix_spawn_file_actions_adddup2(&actions, log, 2);
  pid_t pid = -1;
  // The file actions and the parent's copy of the log are released on both paths, before
  // rethrowing or before waiting; the child holds its own copies.
  try {
    pid = spawnProgram(argv, environment, &actions, nullptr);
  } catch (...) {
    posix_spawn_file_actions_destroy(&actions);
    ::close(log);
    throw;
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(log);
  return waitForExit(pid, limit);
}

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> viewableWindowSizes(const std::string& display, const std::string& name) {
  TempDir scratch;
  const auto tree = scratch.path() / "tree.txt";
  if (runToEnd({"xwininfo", "-root", "-tree"}, {{"DISPLAY", display}}, tree, std::chrono::seconds(10)) != 0) {
    throw std::runtime_error("xwininfo failed: " + readFile(tree));
  }
  // Lines read: 0x1200003 "Brivanta": ("brivanta" "Brivanta")  332x412+474+458  +474+458
  std::vector<std::string> out;
  // Matching the quoted name followed by a colon picks windows whose name is exactly `name`, not
  // longer names that contain it.
  const std::string quoted = "\"" + name + "\":";
  std::istringstream lines(readFile(tree));
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find(quoted);
    if (at == std::string::npos) continue;
    std::istringstream words(line);
    std::string id;
    // The first word of a matching tree line is the window id, which the next query takes.
    words >> id;
    const auto info = scratch.path() / "window.txt";
    // The old detail file is deleted first because runToEnd appends to its log.
    std::filesystem::remove(info);
    if (runToEnd({"xwininfo", "-id", id}, {{"DISPLAY", display}}, info, std::chrono::seconds(10)) != 0) continue;
    const std::string details = readFile(info);
    if (details.find("Map State: IsViewable") == std::string::npos) continue;
    const auto width = details.find("Width: ");
    const auto height = details.find("Height: ");
    if (width == std::string::npos || height == std::string::npos) continue;
    // Only viewable windows count; stoi reads the number after each label, so "Width: 332" and
    // "Height: 412" yield "332x412".
    out.push_back(std::to_string(std::stoi(details.substr(width + 7))) + "x" +
                  std::to_string(std::stoi(details.substr(height + 8))));
  }
  return out;
}

std::filesystem::path screenshotDirectory() {
  std::filesystem::path dir = BV_SCREENSHOT_DIR;
  std::filesystem::create_directories(dir);
  return dir;
}

GuiSession::GuiSession() {
  // Xvfb picks a free display number and writes it to the descriptor given.
  int fds[2];
  // The pipe's write end becomes descriptor 3 in the child, matching -displayfd 3.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const std::string log = (scratch() / "xvfb.log").string();
  const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x900x24", "-nolisten", "tcp", nullptr};
  const pid_t parent = ::getpid();
  xvfb_ = ::fork();
  if (xvfb_ == 0) {
    // Only async-signal-safe calls here. The server ends with the test
    // process, even when the test dies without cleaning up.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died between fork and prctl, the death signal would never arrive, so the child
    // exits instead of starting an orphaned server.
    if (::getppid() != parent) ::_exit(127);
    ::dup2(devNull, 0);
    ::dup2(logFd, 1);
    ::dup2(logFd, 2);
    ::dup2(fds[1], 3);
    ::execvp(argv[0], const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(logFd);
  ::close(devNull);
  ::close(fds[1]);
  // The closes above run before this check, so the descriptors are released even when fork fails;
  // closing the write end also lets read return 0 if Xvfb exits without writing.
  if (xvfb_ < 0) {
    ::close(fds[0]);
    throw std::runtime_error("fork failed");
  }

  std::string number;
  const auto deadline = Clock::now() + std::chrono::seconds(15);
  // Reads until a newline ends the number, for at most 15 seconds, polling in 100 ms steps so the
  // deadline is rechecked; end of file or a read error stops the loop early.
  while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[32];
    const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    number.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fds[0]);
  // Without a complete line the server is killed and reaped, and its log text goes into the
  // exception.
  if (number.find('\n') == std::string::npos) {
    ::kill(xvfb_, SIGKILL);
    ::waitpid(xvfb_, nullptr, 0);
    throw std::runtime_error("Xvfb reported no display: " + readFile(log));
  }
  // For example, "99\n" gives the display ":99".
  display_ = ":" + number.substr(0, number.find('\n'));

  // Mode 0700 matters most for the runtime folder, since the XDG base directory spec requires
  // XDG_RUNTIME_DIR to be accessible only by its owner.
  for (const char* dir : {"home", "config", "data", "cache", "runtime", "bridge"}) {
    std::filesystem::create_directories(scratch() / dir);
    ::chmod((scratch() / dir).c_str(), 0700);
  }
}

GuiSession::~GuiSession() {
  // The programs the test ran wrote their output beside it: a toolkit
  // complaint there fails the test as one in this process does.
  std::error_code unreadable;
  // The error_code overload makes an unreadable folder skip the scan instead of throwing from a
  // destructor.
  for (const auto& entry : std::filesystem::directory_iterator(scratch(), unreadable)) {
    if (entry.path().extension() != ".log") continue;
    for (const std::string& line : toolkitWarningLines(readFile(entry.path()))) {
      ADD_FAILURE() << entry.path().filename().string() << ": " << line;
    }
  }
  // SIGTERM comes first; waitForExit falls back to SIGKILL after five seconds.
  if (xvfb_ > 0) {
    ::kill(xvfb_, SIGTERM);
    waitForExit(xvfb_, std::chrono::seconds(5));
  }
}

std::map<std::string, std::string> GuiSession::environment() const {
  // NO_AT_BRIDGE and GTK_A11Y turn off the accessibility bridge, both bus addresses use
  // busAddress(), and HOME and the XDG folders are the private ones the constructor made.
  return {
      {"DISPLAY", display_},
      {"GDK_BACKEND", "x11"},
      {"DBUS_SESSION_BUS_ADDRESS", busAddress()},
      {"DBUS_SYSTEM_BUS_ADDRESS", busAddress()},
      {"NO_AT_BRIDGE", "1"},
      {"GTK_A11Y", "none"},
      {"HOME", (scratch() / "home").string()},
      {"XDG_CONFIG_HOME", (scratch() / "config").string()},
      {"XDG_DATA_HOME", (scratch() / "data").string()},
      {"XDG_CACHE_HOME", (scratch() / "cache").string()},
      {"XDG_RUNTIME_DIR", (scratch() / "runtime").string()},
      {"BRIVANTA_BRIDGE_DIR", (scratch() / "bridge").string()},
  };
}

std::map<std::string, std::string> GuiSession::environmentIn(const char* locale) const {
  auto variables = environment();
  // LC_ALL overrides every other locale variable, so the child runs in `locale` whatever else is
  // set.
  variables["LC_ALL"] = locale;
  return variables;
}

std::filesystem::path GuiSession::screenshot(const std::string& name) const {
  const auto file = screenshotDirectory() / (name + ".png");
  // A file left from an earlier run is removed first, so a failed capture cannot leave an old
  // image in place.
  std::filesystem::remove(file);
  const int status = runToEnd({"import", "-window", "root", file.string()}, {{"DISPLAY", display_}},
                              scratch() / "import.log", std::chrono::seconds(30));
  // A nonzero status throws with the capture tool's log, so a returned path always follows a
  // successful capture.
  if (status != 0) throw std::runtime_error("import failed: " + readFile(scratch() / "import.log"));
  return file;
}

}  // namespace bv::test
