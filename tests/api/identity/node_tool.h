/*
 * Starts a Node script from the reference server's tools directory as a child process and feeds it
 * the input text through a file opened as its standard input. Standard output comes back through a
 * pipe. nodeProgram picks the node executable to run. runNodeTool first checks that the server's
 * packages are installed and writes the input into a scratch directory. It then spawns node with
 * the script path, reads the pipe until end of file, and only then waits for the child to collect
 * its exit status. Standard error is not redirected, so the tool's diagnostics appear in the
 * test's own output.
 */
#pragma once

// Runs one of the reference server's Node tools (tests/server/tools) with a
// text on its standard input and returns what it printed.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/files/atomic_write.h"
#include "support/temp_dir.h"

// Passed to posix_spawn so the child inherits this process's environment, including PATH.
extern char** environ;

namespace bv::test {

// exitStatus keeps -1 when the child did not exit normally, for example when a signal killed it.
struct NodeToolResult {
  int exitStatus = -1;
  std::string output;
};

// Takes the first absolute PATH entry that holds an executable named node. Relative and empty
// entries are skipped. With PATH "bin::/opt/n", "bin" and "" are passed over and /opt/n/node is
// tested.
inline std::filesystem::path nodeProgram() {
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest(path);
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      const std::filesystem::path dir(std::string(rest.substr(0, colon)));
      // When no colon remains, the last entry has just been taken and rest becomes empty, which
      // ends the loop.
      rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
      if (dir.is_absolute() && access((dir / "node").c_str(), X_OK) == 0) return dir / "node";
    }
  }
  return "/usr/bin/node";
}

inline NodeToolResult runNodeTool(std::string_view tool, std::string_view input) {
  const std::filesystem::path serverDir = std::filesystem::path(BV_SOURCE_DIR) / "tests" / "server";
  // The jose package file serves as the sign that the server's dependencies were installed.
  // Without it the script would fail inside node with a less helpful message.
  if (!std::filesystem::exists(serverDir / "node_modules" / "jose" / "package.json")) {
    throw std::runtime_error("the reference server's packages are missing: run scripts/install-deps.sh");
  }
  // The scratch directory lives until the function returns, which is after the child has exited.
  TempDir scratch;
  const auto inputFile = scratch.path() / "input";
  writeFileAtomically(inputFile, input);

  int pipeFds[2];
  // Both pipe ends are close-on-exec, so the child keeps only the copy that dup2 puts on
  // descriptor 1. Otherwise the child would also hold the read end.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inputFile.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  const std::string node = nodeProgram().string();
  const std::string script = (serverDir / "tools" / std::string(tool)).string();
  char* argv[] = {const_cast<char*>(node.c_str()), const_cast<char*>(script.c_str()), nullptr};
  pid_t pid = -1;
  // posix_spawn returns an error number instead of setting errno, which is why spawned goes to
  // strerror below.
  const int spawned = posix_spawn(&pid, node.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end here. Otherwise read would never see end of file and would
  // block after the child exits.
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    throw std::runtime_error("cannot start " + node + ": " + std::strerror(spawned));
  }
  NodeToolResult result;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
    // A read interrupted by a signal is retried. Any other error or end of file stops collecting.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    result.output.append(buffer, static_cast<size_t>(got));
  }
  close(pipeFds[0]);
  int status = 0;
  // Reaps the child, retrying if a signal interrupts the wait, so no zombie process is left
  // behind.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace bv::test
