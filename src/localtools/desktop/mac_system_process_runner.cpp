/*
 * Adapts runProcess to the MacProcessRunning interface. It fills a ProcessRun from the caller's
 * values plus a working directory of "/", an error-stream cap of kMaxErrorBytes and a half-second
 * grace time, then runs it. A launch failure or a timeout becomes MacCapabilityError::failed,
 * while any normal exit is returned whatever its status.
 */
#include "localtools/desktop/mac_system_process_runner.h"

#include <cstring>
#include <filesystem>

#include "core/text/utf8.h"
#include "localtools/desktop/mac_capability_error.h"
#include "localtools/process_run.h"

namespace bv {

MacProcessResult MacSystemProcessRunner::run(const std::string& executablePath,
                                             const std::vector<std::string>& arguments, double timeoutSeconds,
                                             std::size_t maxOutputBytes, std::stop_token stop,
                                             const std::optional<std::vector<std::string>>& environment) {
  // Used only in error messages, so "/usr/bin/tool" shows as "tool".
  const std::string name = std::filesystem::path(executablePath).filename().string();
  ProcessRun run;
  run.executable = executablePath;
  run.arguments = arguments;
  run.workingDirectory = "/";
  run.maxOutputBytes = maxOutputBytes;
  run.maxErrorBytes = kMaxErrorBytes;
  run.timeLimit = std::chrono::duration<double>(timeoutSeconds);
  run.graceTime = std::chrono::duration<double>(0.5);
  run.environment = environment;
  const ProcessOutcome outcome = runProcess(run, stop);
  switch (outcome.end) {
    case ProcessOutcome::End::launchFailed:
      throw MacCapabilityError::failed("Failed to launch " + name + ": " + std::strerror(outcome.launchError));
    case ProcessOutcome::End::timedOut:
      // The cast drops the fraction, so a 2.9-second limit reads "timed out after 2s".
      throw MacCapabilityError::failed(name + " timed out after " +
                                       std::to_string(static_cast<long long>(timeoutSeconds)) + "s");
    case ProcessOutcome::End::exited: break;
  }
  // A nonzero exit status is not an error here and is left for the caller. Only the error output
  // is made valid UTF-8; the output is passed on as it came.
  return {outcome.status, outcome.output, outcome.outputTruncated, text::toValidUTF8(outcome.errorOutput)};
}

}  // namespace bv
