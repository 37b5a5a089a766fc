#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace bv::test {

// Starts argv[0], looked up in PATH, with this process's environment plus
// `environment` (which replaces variables of the same name) and the file
// actions and attributes given (either may be null). The child's pid;
// std::runtime_error naming the program when it cannot start.
pid_t spawnProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                   const posix_spawn_file_actions_t* actions, const posix_spawnattr_t* attributes);

// Ends a server the test started: asked first (SIGTERM), killed when it has
// not ended within five seconds, and reaped either way.
void stopProgram(pid_t pid);

}  // namespace bv::test
