/*
 * Starts a program found through PATH, with this process's environment overridden by the given
 * variables, and stops a child with SIGTERM, then SIGKILL after five seconds.
 */
#include "support/spawn_program.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <cstring>
#include <stdexcept>

#include "support/eventually.h"

namespace bv::test {

namespace {

// Entries whose name is in extra are dropped, then extra is appended. With PATH=/bin and extra
// {PATH: /x}, only PATH=/x remains.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> out;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text(*entry);
    if (extra.count(text.substr(0, text.find('='))) == 0) out.push_back(text);
  }
  for (const auto& [name, value] : extra) out.push_back(name + "=" + value);
  return out;
}

// The pointers point into texts and end with null, so texts must outlive their use.
std::vector<char*> pointersTo(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (const auto& text : texts) out.push_back(const_cast<char*>(text.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace

pid_t spawnProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                   const posix_spawn_file_actions_t* actions, const posix_spawnattr_t* attributes) {
  const auto env = environmentWith(environment);
  pid_t pid = -1;
  // Each temporary vector from pointersTo lives until the end of this full expression, so it
  // outlasts the call.
  const int error =
      posix_spawnp(&pid, argv[0].c_str(), actions, attributes, pointersTo(argv).data(), pointersTo(env).data());
  if (error != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
  return pid;
}

void stopProgram(pid_t pid) {
  ::kill(pid, SIGTERM);
  // Polls without blocking for up to five seconds; an error other than EINTR also counts as ended.
  const bool ended = eventually(
      [pid] {
        const pid_t done = ::waitpid(pid, nullptr, WNOHANG);
        return done == pid || (done < 0 && errno != EINTR);
      },
      std::chrono::seconds(5));
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

}  // namespace bv::test
