#pragma once

#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/json/json_value.h"
#include "localtools/local_command_tools.h"
#include "localtools/local_tool_name.h"
#include "localtools/local_workspace_store.h"
#include "localtools/mac_capability_executing.h"
#include "localtools/tool_input.h"

namespace bv {

// The single entry point of the local tools. Resolves which approved folder a
// call means, asks the user for one where the call names none or an unknown
// one, and hands the call to its tool. Holds no mutable state.
class LocalToolExecutor {
 public:
  // `mac` runs the "mac_" tools; required (std::invalid_argument without).
  LocalToolExecutor(std::shared_ptr<LocalWorkspaceStore> store, std::shared_ptr<LocalCommandTools> commands,
                    std::shared_ptr<MacCapabilityExecuting> mac);

  // Blocks until the tool ends; returns its result object or throws its error
  // unchanged (Cancelled when `stop` was requested before or during it).
  JSONValue execute(LocalToolName tool, const ToolInput& input, std::stop_token stop);

  // A required string: trimmed, not blank. Otherwise
  // "Invalid local path: Missing required parameter: <key>".
  static std::string requireString(const ToolInput& input, std::string_view key);

  // Runs file work, checking for a stop before and after: a stop noticed
  // afterwards drops the result (the work's effects stay).
  static JSONValue runFileWork(const std::stop_token& stop, const std::function<JSONValue()>& work);

  // Names the listing and search neither show nor enter.
  static const std::set<std::string, std::less<>>& skippedDirectoryNames();

  // The file tools; blocking, throwing LocalAccessError or LocalFileError.
  JSONValue listFiles(const ToolInput& input);
  JSONValue readFile(const ToolInput& input);
  // Also ends in Cancelled when `stop` is requested while it runs.
  JSONValue searchFiles(const ToolInput& input, std::stop_token stop = {});
  JSONValue writeFile(const ToolInput& input);
  JSONValue editFile(const ToolInput& input);

 private:
  std::shared_ptr<LocalWorkspaceStore> store_;
  std::shared_ptr<LocalCommandTools> commands_;
  std::shared_ptr<MacCapabilityExecuting> mac_;
};

}  // namespace bv
