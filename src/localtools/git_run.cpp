/*
 * Runs git as a confined child process and shapes what it returns. hardenedGitArguments puts fixed
 * configuration in front of the caller's sub-command. runGitForStatus builds a ProcessRun confined
 * to the folder, with the fixed environment entries followed by the caller's, and turns a failed
 * launch or a timeout into LocalAccessError. runGit adds a check that the exit status is zero,
 * reported through throwGitFailed, and repairs the output into valid UTF-8.
 */
#include "localtools/git_run.h"

#include "core/text/number_text.h"
#include "core/text/trim.h"
#include "core/text/utf8.h"
#include "localtools/local_access_error.h"
#include "localtools/local_file_error.h"
#include "localtools/process_run.h"

namespace bv {
namespace {

// Bounds standard error and so the length of the "git failed" message.
constexpr size_t kMaxErrorBytes = 4096;

}  // namespace

std::vector<std::string> hardenedGitArguments(const std::vector<std::string>& args) {
  std::vector<std::string> result = {
      "-c",
      "core.fsmonitor=false",
      "-c",
      "core.pager=cat",
      "-c",
      "color.ui=false",
      "-c",
      "core.hooksPath=/dev/null",
      "-c",
      "log.showSignature=false",
      // A format such as "%G?" still asks for signatures: no program checks
      // them. An empty program cannot start; each kind of signature has its own.
      "-c",
      "gpg.program=",
      "-c",
      "gpg.ssh.program=",
      "-c",
      "gpg.x509.program=",
      "-c",
      "diff.submodule=short",
      "-c",
      "status.submoduleSummary=false",
  };
  // Without a sub-command only the configuration options come back.
  if (args.empty()) return result;
  result.push_back(args[0]);
  // Compared exactly, so an abbreviated or aliased sub-command gets neither flag.
  if (args[0] == "diff" || args[0] == "log" || args[0] == "show") {
    result.push_back("--no-ext-diff");
    result.push_back("--no-textconv");
  }
  result.insert(result.end(), args.begin() + 1, args.end());
  return result;
}

std::vector<std::string> hardenedGitEnvironment() {
  // An allow-list naming no protocol.
  return {"GIT_ALLOW_PROTOCOL="};
}

std::vector<std::string> confinedGitEnvironment() {
  // ABI 0 means nothing is confined; the home folder then stays readable and needs no override.
  if (landlockABI() == 0) return {};
  return {"GIT_CONFIG_GLOBAL=/dev/null"};
}

GitExit runGitForStatus(const GitRun& git) {
  ProcessRun run;
  run.executable = git.executable;
  run.arguments = git.arguments;
  // An empty working directory starts git at the folder's root.
  run.workingDirectory = git.workingDirectory.empty() ? git.folder : git.workingDirectory;
  run.maxOutputBytes = git.maxOutputBytes;
  run.maxErrorBytes = kMaxErrorBytes;
  run.timeLimit = git.timeLimit;
  ConfinementPolicy confinement;
  confinement.folder = git.folder;
  confinement.programs = {git.executable};
  run.confinement = confinement;
  run.environmentOverrides = hardenedGitEnvironment();
  run.ownNamespaces = true;
  // The order is hardened entries, then confined ones, then the caller's.
  for (std::string& entry : confinedGitEnvironment()) run.environmentOverrides.push_back(std::move(entry));
  run.environmentOverrides.insert(run.environmentOverrides.end(), git.environment.begin(), git.environment.end());

  ProcessOutcome outcome = runProcess(run, git.stop);
  switch (outcome.end) {
    case ProcessOutcome::End::launchFailed:
      throw LocalAccessError::commandFailed("Failed to launch git: " + systemErrorText(outcome.launchError));
    case ProcessOutcome::End::timedOut:
      throw LocalAccessError::commandFailed("git timed out after " +
                                            text::decimal(static_cast<std::int64_t>(git.timeLimit.count())) + "s");
    case ProcessOutcome::End::exited: break;
  }
  // Any exit status comes back; judging it is left to the caller.
  return {outcome.status, std::move(outcome.output), outcome.outputTruncated, std::move(outcome.errorOutput)};
}

void throwGitFailed(const GitExit& exit) {
  // Undecodable standard error gives way to the status, e.g. "git failed: exit 128".
  const std::string message = text::isValidUTF8(exit.errorOutput) ? text::trimWhitespaceAndNewlines(exit.errorOutput)
                                                                  : "exit " + text::decimal(exit.status);
  throw LocalAccessError::commandFailed("git failed: " + message);
}

GitOutput runGit(const GitRun& git) {
  const GitExit exit = runGitForStatus(git);
  // Truncation is not an error here; it is reported in the result.
  if (exit.status != 0) throwGitFailed(exit);
  return {text::toValidUTF8(exit.output), exit.truncated};
}

}  // namespace bv
