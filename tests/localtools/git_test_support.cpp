#include "git_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "localtools/process_run.h"

namespace bv::test {

std::string git(const std::filesystem::path& folder, const std::vector<std::string>& args) {
  ProcessRun run;
  run.executable = "/usr/bin/git";
  run.arguments = {"-c", "user.name=Test",          "-c", "user.email=test@example.invalid",
                   "-c", "init.defaultBranch=main", "-c", "commit.gpgSign=false"};
  run.arguments.insert(run.arguments.end(), args.begin(), args.end());
  run.workingDirectory = folder.string();
  run.mergeErrorIntoOutput = true;
  run.maxOutputBytes = 1 << 20;
  run.timeLimit = std::chrono::seconds(20);
  const ProcessOutcome outcome = runProcess(run);
  EXPECT_EQ(outcome.end, ProcessOutcome::End::exited);
  EXPECT_EQ(outcome.status, 0) << outcome.output;
  return outcome.output;
}

void makeRepository(const std::filesystem::path& folder) {
  git(folder, {"init", "-q"});
  git(folder, {"add", "-A"});
  git(folder, {"commit", "-q", "--allow-empty", "-m", "first"});
}

void writeScript(const std::filesystem::path& path, const std::string& body) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

}  // namespace bv::test
