/*
 * Routes each local tool call. It first settles which folder a file or command tool means,
 * prompting the user when a scope-less listing finds no folder approved or when a named scope is
 * unknown. The five file tools run inside runFileWork, which checks for a stop before and after.
 * The git and command tools receive the stop token themselves, and every tool without a case of
 * its own goes to the Mac executor.
 */
#include "localtools/local_tool_executor.h"

#include "core/concurrency/cancelled.h"
#include "core/text/trim.h"
#include "localtools/local_access_error.h"

namespace bv {

LocalToolExecutor::LocalToolExecutor(std::shared_ptr<LocalWorkspaceStore> store,
                                     std::shared_ptr<LocalCommandTools> commands,
                                     std::shared_ptr<MacCapabilityExecuting> mac)
    : store_(std::move(store)), commands_(std::move(commands)), mac_(std::move(mac)) {
  if (!mac_) throw std::invalid_argument("The local tools need an executor of the Mac tools.");
}

const std::set<std::string, std::less<>>& LocalToolExecutor::skippedDirectoryNames() {
  // std::less<> lets callers look names up with a string_view without building a string.
  static const std::set<std::string, std::less<>> names = {".git", "node_modules", "build", "dist", ".next"};
  return names;
}

std::string LocalToolExecutor::requireString(const ToolInput& input, std::string_view key) {
  // An absent value and one that is blank or only whitespace end in the same invalidPath error.
  if (const auto value = stringMember(input, key)) {
    std::string trimmed = text::trimWhitespaceAndNewlines(*value);
    if (!trimmed.empty()) return trimmed;
  }
  throw LocalAccessError::invalidPath("Missing required parameter: " + std::string(key));
}

JSONValue LocalToolExecutor::runFileWork(const std::stop_token& stop, const std::function<JSONValue()>& work) {
  throwIfCancelled(stop);
  JSONValue result = work();
  throwIfCancelled(stop);
  return result;
}

JSONValue LocalToolExecutor::execute(LocalToolName tool, const ToolInput& input, std::stop_token stop) {
  // A stopped turn shows no prompt and starts nothing.
  throwIfCancelled(stop);

  std::optional<std::string> scope;
  if (const auto raw = stringMember(input, "scopeId")) scope = text::trimWhitespaceAndNewlines(*raw);
  // A scope id that trims to nothing counts as none, so "  " behaves like an absent id.
  const bool noScope = !scope || scope->empty();

  // The input handed to the tool; the caller's stays as it is.
  ToolInput effective = input;
  // A listing with a scope, and every other local_ tool, falls to the next branch; Mac tools skip
  // folder resolution entirely.
  if (tool == LocalToolName::local_list_files && noScope) {
    // The listing then reports the folders, including one approved just now.
    if (store_->folders().empty()) store_->requestFolderApproval(std::nullopt);
  } else if (!macCapability(tool) && !noScope) {
    if (!store_->resolveFolder(*scope)) {
      // On a decline the tool fails in its own scope check, naming the scope.
      if (const auto approved = store_->requestFolderApproval(*scope)) {
        // Only the copy's scopeId changes, replacing the unknown name with the new folder's id so
        // the tool's own resolution finds it.
        effective.insert_or_assign("scopeId", JSONValue(approved->id));
      }
    }
  }

  switch (tool) {
    case LocalToolName::local_list_files: return runFileWork(stop, [&] { return listFiles(effective); });
    case LocalToolName::local_read_file: return runFileWork(stop, [&] { return readFile(effective); });
    case LocalToolName::local_search_files: return runFileWork(stop, [&] { return searchFiles(effective, stop); });
    case LocalToolName::local_write_file: return runFileWork(stop, [&] { return writeFile(effective); });
    case LocalToolName::local_edit_file: return runFileWork(stop, [&] { return editFile(effective); });
    case LocalToolName::local_git_status: return commands_->gitStatus(*store_, effective, stop);
    case LocalToolName::local_git_diff: return commands_->gitDiff(*store_, effective, stop);
    case LocalToolName::local_run_command: return commands_->runCommand(*store_, effective, stop);
    default: break;
  }
  return mac_->execute(tool, effective, stop);
}

}  // namespace bv
