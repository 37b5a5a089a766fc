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

WorkingPlace openWorkingPlace(LocalWorkspaceStore& store, const std::string& scopeId,
                              const std::optional<std::string>& relativePath) {
  return store.withScopedAccess(scopeId, relativePath, false, [&](const FolderScope& scope) {
    // Opened without following links, so the folder checked is the one used.
    UniqueFd directory = openBeneath(scope.rootFd.get(), scope.targetRelative, O_RDONLY | O_DIRECTORY);
    if (!directory) {
      throw LocalAccessError::unreadable("Working directory does not exist: " + relativePath.value_or("."));
    }
    return WorkingPlace{scope.root, scope.target, std::move(directory), scope.readOnly};
  });
}

// What runs: the arguments and environment given to the program, and the
// confinement it runs in (with the temporary folder it may write, if any).
struct PreparedCommand {
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  ConfinementPolicy confinement;
  std::optional<RunTemporaryFolder> temporary;
};

// Prepares a run without asking, for a command of the read-only list whose
// arguments were checked to read only; false, with `prepared` untouched,
// when it must be approved. git is checked and prepared in one step: what
// was checked is what runs.
bool prepareReadOnly(const std::string& command, const std::string& executable, const std::vector<std::string>& args,
                     const WorkingPlace& place, const CommandToolSettings& settings, std::stop_token stop,
                     PreparedCommand& prepared) {
  if (command == "git") {
    GitRun gitPlace;
    gitPlace.executable = executable;
    gitPlace.folder = place.root;
    gitPlace.workingDirectory = place.directory;
    gitPlace.timeLimit = settings.gitTimeLimit;
    gitPlace.stop = std::move(stop);
    auto git = unpromptedGitInvocation(gitPlace, args);
    if (!git) return false;
    prepared.arguments = std::move(git->arguments);
    prepared.environment = hardenedGitEnvironment();
    prepared.environment.insert(prepared.environment.end(), git->environment.begin(), git->environment.end());
    return true;
  }
  if (!isReadOnlyInvocation(command, args, place.root, place.directory)) return false;
  // A command run without asking reads only the files checked for it (git
  // reads its repository, which its own rules guard).
  if (landlockABI() > 0) {
    auto grants = readGrantsFor(command, args, place.root, place.directory);
    if (!grants) return false;
    prepared.confinement.folderFilesReadable = false;
    prepared.confinement.readableFiles = std::move(*grants);
  }
  if (command == "rg") prepared.arguments = hardenedRipgrepArguments(args);
  return true;
}

// The run the user approved: it may build and write, as far as the folder
// allows, with a temporary folder of its own.
void prepareApproved(const std::string& executable, const WorkingPlace& place, PreparedCommand& prepared) {
  prepared.confinement.folderWritable = !place.folderReadOnly;
  if (landlockABI() == 0) return;
  try {
    prepared.temporary.emplace();
  } catch (const std::system_error& e) {
    throw LocalAccessError::commandFailed("Failed to launch " + programName(executable) + ": " +
                                          systemErrorText(e.code().value()));
  }
  prepared.confinement.temporaryFolder = prepared.temporary->path();
  prepared.environment.push_back("TMPDIR=" + prepared.temporary->path());
}

// The programs the run may execute: the one named, and what its link names.
std::vector<std::string> runnablePrograms(const std::string& executable) {
  std::vector<std::string> programs{executable};
  std::error_code ignored;
  if (auto target = std::filesystem::canonical(executable, ignored); !ignored) programs.push_back(target.string());
  return programs;
}

JSONValue commandAnswer(const std::string& scopeId, const std::string& command, const ProcessOutcome& outcome) {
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
  const WorkingPlace place = openWorkingPlace(store, scopeId, relativePath);

  PreparedCommand prepared;
  prepared.arguments = args;
  prepared.confinement.folder = place.root;
  if (!onReadOnlyList || !prepareReadOnly(command, executable, args, place, settings_, stop, prepared)) {
    const LocalCommandApprovalRequest request{command, executable, args, place.directory, std::nullopt};
    const auto prompter = store.commandApprovalPrompter();
    if (!prompter || !store.commandApprovals().approve(request, *prompter)) {
      throw LocalAccessError::commandFailed("The exact command “" + command +
                                            "” with these arguments was not approved on the Mac, so it was not run.");
    }
    prepareApproved(executable, place, prepared);
  }
  if (command == "git") {
    for (std::string& entry : confinedGitEnvironment()) prepared.environment.push_back(std::move(entry));
  }
  prepared.confinement.programs = runnablePrograms(executable);

  throwIfCancelled(stop);
  ProcessRun run;
  run.executable = executable;
  run.arguments = std::move(prepared.arguments);
  run.workingDirectory = place.directory;
  run.workingDirectoryFd = place.directoryFd.get();
  run.mergeErrorIntoOutput = true;
  run.maxOutputBytes = settings_.commandMaxBytes;
  run.timeLimit = settings_.commandTimeLimit;
  run.confinement = prepared.confinement;
  run.environmentOverrides = std::move(prepared.environment);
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
  return commandAnswer(scopeId, command, outcome);
}

}  // namespace bv
