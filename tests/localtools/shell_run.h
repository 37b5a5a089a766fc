#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>

#include "localtools/process_run.h"

namespace bv::test {

// A /bin/sh script run in `folder`, its errors merged into its output, with
// room for what the tests print and a limit that only stops a hung test.
inline ProcessRun shellRun(std::string script, const std::filesystem::path& folder, bool ownNamespaces = false) {
  ProcessRun run;
  run.executable = "/bin/sh";
  run.arguments = {"-c", std::move(script)};
  run.workingDirectory = folder.string();
  run.mergeErrorIntoOutput = true;
  run.maxOutputBytes = 32768;
  run.timeLimit = std::chrono::seconds(20);
  run.ownNamespaces = ownNamespaces;
  return run;
}

}  // namespace bv::test
