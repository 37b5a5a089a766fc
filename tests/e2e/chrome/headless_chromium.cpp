#include "e2e/chrome/headless_chromium.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/eventually.h"

extern char** environ;

namespace bv::test {
namespace {

bool isExecutable(const std::filesystem::path& path) { return ::access(path.c_str(), X_OK) == 0; }

// Waits up to `grace` for the browser to exit, leaving it unreaped: while it
// is a zombie its process group id cannot be given to anyone else.
bool exitedWithin(pid_t pid, std::chrono::milliseconds grace) {
  return eventually(
      [&] {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
      },
      grace);
}

}  // namespace

std::optional<std::filesystem::path> HeadlessChromium::findProgram() {
  for (const char* candidate : {"/usr/lib/chromium/chromium", "/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
    if (isExecutable(candidate)) return std::filesystem::path(candidate);
  }
  return std::nullopt;
}

HeadlessChromium::HeadlessChromium(const Options& options) : logFile_(options.logFile) {
  std::vector<std::string> arguments = {
      options.program.string(),
      "--headless=new",
      // Needed as root; the test's browser only loads the test's own extension and pages.
      "--no-sandbox",
      "--disable-gpu",
      "--disable-dev-shm-usage",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
      "--no-default-browser-check",
      "--user-data-dir=" + options.userDataDir.string(),
      "--load-extension=" + options.extensionDir.string(),
      "--disable-extensions-except=" + options.extensionDir.string(),
      "about:blank",
  };

  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view text(*entry);
    bool replaced = false;
    for (const auto& [name, value] : options.environment) replaced = replaced || text.starts_with(name + "=");
    if (!replaced) environment.emplace_back(text);
  }
  for (const auto& [name, value] : options.environment) environment.push_back(name + "=" + value);

  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, options.logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own process group (id = its pid), default signal actions, nothing blocked.
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  const int spawned = ::posix_spawn(&pid_, options.program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + options.program.string());
  }
}

HeadlessChromium::~HeadlessChromium() {
  if (pid_ <= 0) return;
  // The group id is the browser's own pid: the group holds the browser, its
  // helpers and the hosts it started, nothing else.
  ::kill(-pid_, SIGTERM);
  exitedWithin(pid_, std::chrono::seconds(5));
  // Whatever is left of the group, the browser included if it did not exit;
  // the unreaped browser keeps the group id ours until here.
  ::kill(-pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

std::string HeadlessChromium::logTail(std::size_t bytes) const {
  std::ifstream in(logFile_, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  const std::string text = content.str();
  return text.size() <= bytes ? text : text.substr(text.size() - bytes);
}

}  // namespace bv::test
