#include "gui_session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/eventually.h"
#include "support/spawn_program.h"
#include "support/toolkit_warnings.h"
#include "support/x_screen_picture.h"
#include "support/x_window_list.h"

extern char** environ;

namespace bv::test {

namespace {

// Looks in a row at an unchanged screen that count as at rest, and how long
// a screenshot waits for that at most.
constexpr int kStillLooks = 4;
constexpr auto kStillLimit = std::chrono::seconds(10);

}  // namespace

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
  const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, log, 1);
  posix_spawn_file_actions_adddup2(&actions, log, 2);
  pid_t pid = -1;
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

bool keptForReview(const std::filesystem::path& dataHome, const std::string& text, std::chrono::milliseconds limit) {
  const auto file = dataHome / "Brivanta" / "evidence-waiting-for-review.json";
  return eventually([&] { return readFile(file).find(text) != std::string::npos; }, limit);
}

std::vector<std::string> viewableWindowSizes(const std::string& display, const std::string& name) {
  std::vector<std::string> out;
  for (const XWindowSeen& window : listXWindows(display)) {
    if (window.viewable && window.name == name) {
      out.push_back(std::to_string(window.width) + "x" + std::to_string(window.height));
    }
  }
  return out;
}

std::filesystem::path screenshotDirectory() {
  std::filesystem::path dir = BV_SCREENSHOT_DIR;
  std::filesystem::create_directories(dir);
  return dir;
}

GuiSession::GuiSession() : xvfb_("1280x900x24", scratch() / "xvfb.log") {
  for (const char* dir : {"home", "config", "data", "cache", "runtime", "bridge"}) {
    std::filesystem::create_directories(scratch() / dir);
    ::chmod((scratch() / dir).c_str(), 0700);
  }
}

GuiSession::~GuiSession() {
  // The programs the test ran wrote their output beside it: a toolkit
  // complaint there fails the test as one in this process does.
  std::error_code unreadable;
  for (const auto& entry : std::filesystem::directory_iterator(scratch(), unreadable)) {
    if (entry.path().extension() != ".log") continue;
    for (const std::string& line : toolkitWarningLines(readFile(entry.path()))) {
      ADD_FAILURE() << entry.path().filename().string() << ": " << line;
    }
  }
}

std::map<std::string, std::string> GuiSession::environment() const {
  // All of it set here, so that what a program sees never depends on what
  // an earlier test of the process set in its own environment.
  return {
      {"LC_ALL", "C.UTF-8"},
      // Settings stay in memory: dconf would reach for a service the
      // test's bus does not have.
      {"GSETTINGS_BACKEND", "memory"},
      {"DISPLAY", display()},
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
  variables["LC_ALL"] = locale;
  return variables;
}

std::filesystem::path GuiSession::screenshot(const std::string& name) const {
  // What a program just showed is taken once it is drawn and any fade has
  // ended: once the screen looks the same a few times in a row. A picture
  // that never rests (a spinner) is taken as it is after a while.
  std::string last;
  int same = 0;
  eventually(
      [&] {
        std::string now = screenPicture(display());
        same = now == last ? same + 1 : 0;
        last = std::move(now);
        return same >= kStillLooks;
      },
      kStillLimit);
  const auto file = screenshotDirectory() / (name + ".png");
  std::filesystem::remove(file);
  const int status = runToEnd({"import", "-window", "root", file.string()}, {{"DISPLAY", display()}},
                              scratch() / "import.log", std::chrono::seconds(30));
  if (status != 0) throw std::runtime_error("import failed: " + readFile(scratch() / "import.log"));
  return file;
}

}  // namespace bv::test
