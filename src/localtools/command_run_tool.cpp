#include <fcntl.h>

#include <filesystem>
#include <optional>
#include <system_error>

#include "core/concurrency/cancelled.h"
#include "core/text/number_text.h"
#include "core/text/utf8.h"
#include "localtools/command_read_grants.h"
#include "localtools/command_tools.h"
#include "localtools/confined_path.h"
#include "localtools/git_run.h"
#include "localtools/git_unprompted.h"
#include "localtools/grep_option_grammar.h"
#include "localtools/local_access_error.h"
#include "localtools/local_command_approval.h"
#include "localtools/local_file_error.h"
#include "localtools/local_pii_guard.h"
#include "localtools/local_tool_executor.h"
#include "localtools/local_workspace_store.h"
#include "localtools/process_run.h"
#include "localtools/process_temporary_folder.h"
#include "localtools/readonly_command_check.h"

namespace bv {
namespace {

// The string elements of an array member, in order; anything else is dropped.
std::vector<std::string> stringElements(const ToolInput& input, std::string_view key) {
  std::vector<std::string> strings;
  const auto found = input.find(key);
  if (found == input.end()) return strings;
  if (const JSONValue::Array* array = found->second.ifArray()) {
    for (const JSONValue& element : *array) {
      if (const std::string* text = element.ifString()) strings.push_back(*text);
    }
  }
  return strings;
}

std::string wholeSeconds(std::chrono::duration<double> limit) {
  return text::decimal(static_cast<long long>(limit.count()));
}

std::string programName(const std::string& executable) { return std::filesystem::path(executable).filename().string(); }

// The working directory, checked and opened while the folder is in scope.
struct WorkingPlace {
  std::string root;
  std::string directory;
  UniqueFd directoryFd;
  bool folderReadOnly = false;
};

}  // namespace

CommandTools::CommandTools(CommandToolSettings settings) : settings_(std::move(settings)) {}

JSONValue CommandTools::runCommand(LocalWorkspaceStore& store, const ToolInput& input, std::stop_token stop) {
  throwIfCancelled(stop);
  const std::string scopeId = LocalToolExecutor::requireString(input, "scopeId");
  const std::string command = LocalToolExecutor::requireString(input, "command");
  const bool onReadOnlyList = readOnlyCommands().contains(command);
  if (!onReadOnlyList && !powerfulCommands().contains(command)) {
    throw LocalAccessError::commandFailed("Command “" + command +
                                          "” is not in the allowed local developer commands list.");
  }
  const std::vector<std::string> args = stringElements(input, "args");
  const std::optional<std::string> relativePath = stringMember(input, "relativePath");
  // Before the folder is looked at: a missing program is reported even when
  // the scope is wrong.
  const std::string executable = resolveExecutable(command, settings_.searchDirectories);

  WorkingPlace place = store.withScopedAccess(scopeId, relativePath, false, [&](const FolderScope& scope) {
    // Opened without following links, so the folder checked is the one used.
    UniqueFd directory = openBeneath(scope.rootFd.get(), scope.targetRelative, O_RDONLY | O_DIRECTORY);
    if (!directory) {
      throw LocalAccessError::unreadable("Working directory does not exist: " + relativePath.value_or("."));
    }
    return WorkingPlace{scope.root, scope.target, std::move(directory), scope.readOnly};
  });

  std::vector<std::string> arguments = args;
  std::vector<std::string> environment;
  std::optional<RunTemporaryFolder> temporary;
  ConfinementPolicy confinement;
  confinement.folder = place.root;
  // git is checked and prepared in one step: what was checked is what runs.
  std::optional<GitInvocation> unpromptedGit;
  if (onReadOnlyList && command == "git") {
    GitRun gitPlace;
    gitPlace.executable = executable;
    gitPlace.folder = place.root;
    gitPlace.workingDirectory = place.directory;
    gitPlace.timeLimit = settings_.gitTimeLimit;
    gitPlace.stop = stop;
    unpromptedGit = unpromptedGitInvocation(gitPlace, args);
  }
  bool readOnly = command == "git" ? unpromptedGit.has_value()
                                   : onReadOnlyList && isReadOnlyInvocation(command, args, place.root, place.directory);
  // A command run without asking reads only the files checked for it (git
  // reads its repository, which its own rules guard).
  if (readOnly && command != "git" && landlockABI() > 0) {
    if (auto grants = readGrantsFor(command, args, place.root, place.directory)) {
      confinement.folderFilesReadable = false;
      confinement.readableFiles = std::move(*grants);
    } else {
      readOnly = false;
    }
  }
  if (readOnly) {
    if (unpromptedGit) {
      arguments = std::move(unpromptedGit->arguments);
      environment = hardenedGitEnvironment();
      environment.insert(environment.end(), unpromptedGit->environment.begin(), unpromptedGit->environment.end());
    }
    if (command == "rg") arguments = hardenedRipgrepArguments(args);
  } else {
    const LocalCommandApprovalRequest request{command, executable, args, place.directory, std::nullopt};
    const auto prompter = store.commandApprovalPrompter();
    if (!prompter || !store.commandApprovals().approve(request, *prompter)) {
      throw LocalAccessError::commandFailed("The exact command “" + command +
                                            "” with these arguments was not approved on the Mac, so it was not run.");
    }
    // What the user allowed may build and write, as far as the folder allows.
    confinement.folderWritable = !place.folderReadOnly;
    if (landlockABI() > 0) {
      try {
        temporary.emplace();
      } catch (const std::system_error& e) {
        throw LocalAccessError::commandFailed("Failed to launch " + programName(executable) + ": " +
                                              systemErrorText(e.code().value()));
      }
      confinement.temporaryFolder = temporary->path();
      environment.push_back("TMPDIR=" + temporary->path());
    }
  }
  if (command == "git") {
    for (std::string& entry : confinedGitEnvironment()) environment.push_back(std::move(entry));
  }
  confinement.programs = {executable};
  std::error_code ignored;
  if (auto target = std::filesystem::canonical(executable, ignored); !ignored) {
    confinement.programs.push_back(target.string());
  }

  throwIfCancelled(stop);
  ProcessRun run;
  run.executable = executable;
  run.arguments = std::move(arguments);
  run.workingDirectory = place.directory;
  run.workingDirectoryFd = place.directoryFd.get();
  run.mergeErrorIntoOutput = true;
  run.maxOutputBytes = settings_.commandMaxBytes;
  run.timeLimit = settings_.commandTimeLimit;
  run.confinement = confinement;
  run.environmentOverrides = std::move(environment);
  run.ownNamespaces = true;
  const ProcessOutcome outcome = runProcess(run, stop);

  const std::string name = programName(executable);
  if (outcome.end == ProcessOutcome::End::launchFailed) {
    throw LocalAccessError::commandFailed("Failed to launch " + name + ": " + systemErrorText(outcome.launchError));
  }
  if (outcome.end == ProcessOutcome::End::timedOut) {
    throw LocalAccessError::commandFailed(name + " timed out after " + wholeSeconds(settings_.commandTimeLimit) + "s");
  }
  throwIfCancelled(stop);

  const PIIRedactionResult redacted = LocalPIIGuard::redact(text::toValidUTF8(outcome.output), false);
  return JSONValue::Object{
      {"scopeId", scopeId},
      {"command", command},
      {"exitCode", static_cast<double>(outcome.status)},
      {"output", redacted.text},
      {"truncated", outcome.outputTruncated},
      {"redactedCount", static_cast<double>(redacted.count)},
  };
}

}  // namespace bv
