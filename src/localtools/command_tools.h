#pragma once

#include <chrono>
#include <stop_token>
#include <string>
#include <vector>

#include "core/json/json_value.h"
#include "localtools/command_lists.h"
#include "localtools/local_command_tools.h"
#include "localtools/tool_input.h"

namespace bv {

class LocalWorkspaceStore;

// Limits and places of the git and command tools; tests shorten them.
struct CommandToolSettings {
  std::vector<std::string> searchDirectories = executableSearchDirectories();
  std::string gitExecutable = "/usr/bin/git";
  std::chrono::duration<double> gitTimeLimit{5};
  std::chrono::duration<double> commandTimeLimit{20};
  size_t commandMaxBytes = 32768;
};

// "local_git_status", "local_git_diff" and "local_run_command". Each reads its
// parameters, then opens the folder through the store, then runs its program
// confined to the folder where the kernel allows (see process_confinement.h):
// read-only for the git tools and for commands that run without asking,
// with the folder's own access and the temporary folders for commands the
// user approved. Output is redacted before it is returned. Failures are
// LocalAccessError with the texts the agent reads; a stop is Cancelled,
// before a program starts, after it ended, or while it runs (which ends it).
class CommandTools final : public LocalCommandTools {
 public:
  explicit CommandTools(CommandToolSettings settings = {});

  JSONValue gitStatus(LocalWorkspaceStore& store, const ToolInput& input, std::stop_token stop) override;
  JSONValue gitDiff(LocalWorkspaceStore& store, const ToolInput& input, std::stop_token stop) override;
  JSONValue runCommand(LocalWorkspaceStore& store, const ToolInput& input, std::stop_token stop) override;

 private:
  CommandToolSettings settings_;
};

}  // namespace bv
