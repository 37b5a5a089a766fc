#include <optional>
#include <utility>

#include "core/concurrency/cancelled.h"
#include "core/text/trim.h"
#include "localtools/command_tools.h"
#include "localtools/git_run.h"
#include "localtools/git_unprompted.h"
#include "localtools/local_pii_guard.h"
#include "localtools/local_tool_executor.h"
#include "localtools/local_workspace_store.h"

namespace bv {
namespace {

// "-C <root>" and the read, guarded as the command tool guards git: a
// repository's configuration runs no program for these tools either, and
// nothing of a denied file comes out.
GitOutput runGuardedGit(const CommandToolSettings& settings, const std::string& root, const GitRead& read,
                        std::stop_token stop) {
  GitRun run;
  run.executable = settings.gitExecutable;
  run.folder = root;
  run.timeLimit = settings.gitTimeLimit;
  // The checks that guard the read run with it and stop with it.
  run.stop = std::move(stop);
  GitInvocation invocation = guardedGitInvocation(run, read);
  run.arguments = {"-C", root};
  run.arguments.insert(run.arguments.end(), invocation.arguments.begin(), invocation.arguments.end());
  run.environment = std::move(invocation.environment);
  return runGit(run);
}

}  // namespace

JSONValue CommandTools::gitStatus(LocalWorkspaceStore& store, const ToolInput& input, std::stop_token stop) {
  const std::string scopeId = LocalToolExecutor::requireString(input, "scopeId");
  const std::string root =
      store.withScopedAccess(scopeId, std::nullopt, false, [](const FolderScope& scope) { return scope.root; });
  throwIfCancelled(stop);
  const GitOutput git = runGuardedGit(settings_, root, {"status", {"--porcelain=v1", "-b"}, {}, {}, false}, stop);
  throwIfCancelled(stop);
  const PIIRedactionResult redacted = LocalPIIGuard::redact(git.output, false);
  return JSONValue::Object{
      {"scopeId", scopeId},
      {"output", redacted.text},
      {"truncated", git.truncated},
      {"redactedCount", static_cast<double>(redacted.count)},
  };
}

JSONValue CommandTools::gitDiff(LocalWorkspaceStore& store, const ToolInput& input, std::stop_token stop) {
  const std::string scopeId = LocalToolExecutor::requireString(input, "scopeId");
  std::optional<std::string> relativePath;
  if (const auto given = stringMember(input, "relativePath")) {
    std::string trimmed = text::trimWhitespaceAndNewlines(*given);
    if (!trimmed.empty() && trimmed != ".") relativePath = std::move(trimmed);
  }
  auto [root, gitPath] = store.withScopedAccess(scopeId, relativePath, false, [&](const FolderScope& scope) {
    std::optional<std::string> path;
    if (relativePath && !scope.targetRelative.empty()) path = scope.targetRelative;
    return std::pair{scope.root, path};
  });

  GitRead read{"diff", {"--no-color"}, {}, {}, false};
  // The checked path names exactly one place: no wildcard in a file's name
  // may widen it to others (sensitive ones among them).
  if (gitPath) read.paths.push_back(":(literal)" + *gitPath);
  throwIfCancelled(stop);
  const GitOutput git = runGuardedGit(settings_, root, read, stop);
  throwIfCancelled(stop);
  const PIIRedactionResult redacted = LocalPIIGuard::redact(git.output, false);
  return JSONValue::Object{
      {"scopeId", scopeId},         {"path", gitPath ? JSONValue(*gitPath) : JSONValue()},  {"output", redacted.text},
      {"truncated", git.truncated}, {"redactedCount", static_cast<double>(redacted.count)},
  };
}

}  // namespace bv
