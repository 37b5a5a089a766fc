/*
 * Tests that a program started through runProcess under a ConfinementPolicy, and every program it
 * starts in turn, reaches only the granted folder, a temporary folder of its own and the system's
 * programs. The fixture builds a granted folder holding a readable file, an executable script and
 * a link, plus a sibling folder with a secret that the link points into. The run helper launches a
 * shell script in the granted folder with the policy's folder forced to that folder. Each case
 * checks only whether the script exited with status zero, so a refused access shows as a failing
 * command, not as a launch error.
 */
#include "localtools/process_confinement.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "localtools/process_run.h"
#include "localtools/process_temporary_folder.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class Confinement : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipped when landlockABI reports zero, because no refusal expected below could then be
    // enforced.
    if (landlockABI() == 0) GTEST_SKIP() << "the kernel offers no Landlock";
    // Canonical paths, so the folder handed to the policy and the working directory name the same
    // real path.
    folder_ = fs::canonical(dir_.path()) / "folder";
    outside_ = fs::canonical(dir_.path()) / "outside";
    fs::create_directories(folder_);
    fs::create_directories(outside_);
    std::ofstream(folder_ / "inside.txt") << "inside\n";
    std::ofstream(outside_ / "secret.txt") << "secret\n";
    std::ofstream(folder_ / "tool.sh") << "#!/bin/sh\necho ran\n";
    fs::permissions(folder_ / "tool.sh", fs::perms::owner_all);
    // The link lies inside the grant but leads out of it; "read through a link out" expects the
    // read to be refused, so the target is what counts.
    fs::create_symlink(outside_ / "secret.txt", folder_ / "link.txt");
  }

  ProcessOutcome run(const std::string& script, ConfinementPolicy policy) {
    // The folder is always overwritten here, so a case chooses only writability and the temporary
    // folder.
    policy.folder = folder_.string();
    ProcessRun run;
    run.executable = "/bin/sh";
    run.arguments = {"-c", script};
    run.workingDirectory = folder_.string();
    // Merged so that a refusal message lands in outcome.output, which the case assertion prints on
    // failure.
    run.mergeErrorIntoOutput = true;
    run.maxOutputBytes = 4096;
    run.timeLimit = 20s;
    run.confinement = policy;
    return runProcess(run);
  }

  test::TempDir dir_;
  fs::path folder_;
  fs::path outside_;
};

TEST_F(Confinement, ChildAndItsDescendantsStayInsideTheGrant) {
  const ConfinementPolicy readOnly;
  ConfinementPolicy writable;
  writable.folderWritable = true;
  RunTemporaryFolder temporary;
  ConfinementPolicy withTemporary = writable;
  withTemporary.temporaryFolder = temporary.path();
  struct Case {
    const char* what;
    std::string script;
    ConfinementPolicy policy;
    bool allowed;
  };
  // Running tool.sh needs the writable grant, since the read-only policy expects it to fail. The
  // /tmp case expects mktemp in the shared temporary folder to fail even when a temporary folder
  // of its own is granted.
  const Case cases[] = {
      {"read inside", "cat inside.txt", readOnly, true},
      {"list inside", "ls", readOnly, true},
      {"read outside", "cat ../outside/secret.txt", writable, false},
      {"read outside from a grandchild", "sh -c 'cat ../outside/secret.txt'", writable, false},
      {"read through a link out", "cat link.txt", writable, false},
      {"list outside", "ls ../outside", writable, false},
      {"write inside, read-only", "echo x > new.txt", readOnly, false},
      {"write inside", "echo x > new.txt", writable, true},
      {"remove inside, read-only", "rm inside.txt", readOnly, false},
      {"write outside", "echo x > ../outside/new.txt", writable, false},
      {"run a program of the folder, read-only", "./tool.sh", readOnly, false},
      {"run a program of the folder", "./tool.sh", writable, true},
      {"shared temporary folder", "mktemp -p /tmp", withTemporary, false},
      {"own temporary folder", "f=$(mktemp -p '" + temporary.path() + "') && rm \"$f\"", withTemporary, true},
      {"system programs and own process information", "cat /proc/self/status > /dev/null && git --version", readOnly,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProcessOutcome outcome = run(c.script, c.policy);
    // A run that failed to launch or timed out says nothing about the grant, so it stops the test
    // with launchError shown.
    ASSERT_EQ(outcome.end, ProcessOutcome::End::exited) << outcome.launchError;
    EXPECT_EQ(outcome.status == 0, c.allowed) << outcome.output;
  }
  // A non-zero status alone does not prove nothing happened, so the refused write and remove are
  // checked again on disk.
  EXPECT_FALSE(fs::exists(outside_ / "new.txt"));
  EXPECT_TRUE(fs::exists(folder_ / "inside.txt"));
}

TEST_F(Confinement, HomeFolderIsClosed) {
  const passwd* user = ::getpwuid(::getuid());
  ASSERT_NE(user, nullptr);
  const fs::path home = fs::weakly_canonical(user->pw_dir);
  // With an empty or root home, or a test folder below home, a closed home could not be told apart
  // from the grant, so the test is skipped.
  if (home.empty() || home == "/" || folder_.string().starts_with(home.string() + "/")) {
    GTEST_SKIP() << "the test folder lies in the home folder";
  }
  // The default policy is read-only; ls and the shell may run, yet listing home must fail.
  const ProcessOutcome outcome = run("ls -a '" + home.string() + "'", {});
  EXPECT_NE(outcome.status, 0) << outcome.output;
}

}  // namespace
}  // namespace bv
