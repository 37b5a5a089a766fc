/*
 * Tests planIsolation and the namespaces that spawnProcess and runProcess give a program. The
 * fixture makes a folder holding a real repository folder, a ".git" link to it and a nested
 * "a/b/.git", and skips every test when even a plain shell run reports it was not isolated.
 * spawnWith goes around runProcess, so a test can hand spawnProcess an altered IsolationPlan. It
 * then reads both streams from one pipe and reports whether isolation took hold.
 */
#include "localtools/process_isolation.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "localtools/process_run.h"
#include "localtools/process_spawn.h"
#include "shell_run.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using test::shellRun;

// Starts the program straight through spawnProcess with the plan; its
// output once it ended.
struct Spawned {
  bool isolated = false;
  // The child's pid as seen from this side, compared with $$ when isolation did not take hold.
  pid_t pid = -1;
  std::string output;
};

Spawned spawnWith(const fs::path& folder, const IsolationPlan& plan, std::string executable,
                  std::vector<std::string> arguments) {
  int pipeFds[2];
  EXPECT_EQ(::pipe(pipeFds), 0);
  const UniqueFd readEnd(pipeFds[0]);
  UniqueFd writeEnd(pipeFds[1]);
  const UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  SpawnRequest request;
  request.executable = std::move(executable);
  request.arguments = std::move(arguments);
  request.workingDirectoryFd = folderFd.get();
  request.workingDirectory = folder.string();
  request.outputFd = writeEnd.get();
  request.errorFd = writeEnd.get();
  request.isolation = &plan;
  const SpawnedProcess child = spawnProcess(request);
  // The parent's copy of the write end must be closed before reading; otherwise read never sees
  // end-of-file and the loop blocks after the child exits.
  writeEnd.reset();
  Spawned spawned{child.isolated, child.pid, {}};
  char buffer[256];
  // Reads until end-of-file, which comes only once every holder of the write end, descendants
  // included, has closed it.
  for (ssize_t n; (n = ::read(readEnd.get(), buffer, sizeof buffer)) > 0;) spawned.output.append(buffer, n);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  return spawned;
}

class Isolation : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::canonical(dir_.path()) / "folder";
    fs::create_directories(folder_ / "real-git");
    fs::create_directories(folder_ / "a/b/.git");
    fs::create_symlink("real-git", folder_ / ".git");
    // On systems that refuse namespaces, every test here is skipped rather than failed.
    if (!runProcess(shellRun("true", folder_, true)).isolated) {
      GTEST_SKIP() << "this system gives no namespaces of their own to programs";
    }
  }

  test::TempDir dir_;
  fs::path folder_;
};

TEST_F(Isolation, PlansEveryRepositoryAndThePlacesAboveIt) {
  // With the second argument true, each ".git" is mounted read-only and each folder from the
  // repository up to the root writable. With false there are no mounts at all.
  const IsolationPlan plan = planIsolation(folder_.string(), true, {});
  std::vector<std::pair<std::string, bool>> mounts;
  // Made relative to the folder so the expected list does not depend on where the temporary
  // directory lies.
  for (const auto& mount : plan.mounts) mounts.emplace_back(fs::relative(mount.path, folder_).string(), mount.readOnly);
  // A ".git" that is a link is protected where it leads; deepest first.
  const std::vector<std::pair<std::string, bool>> expected = {
      {"a/b/.git", true}, {"a/b", false}, {"real-git", true}, {"a", false}, {".", false}};
  EXPECT_EQ(mounts, expected);
  EXPECT_TRUE(planIsolation(folder_.string(), false, {}).mounts.empty());
}

TEST_F(Isolation, RunsAsTheFirstProcessWithTheSameIdsAndAFolderOfItsOwn) {
  const ProcessOutcome outcome = runProcess(shellRun("echo $$ $(id -u) $(id -g); pwd", folder_, true));
  EXPECT_TRUE(outcome.isolated);
  // Inside a pid namespace of its own the shell's $$ is 1. The uid and gid match this process's
  // effective ids, so the caller is mapped onto itself, and pwd shows the folder at its real path.
  EXPECT_EQ(outcome.output,
            "1 " + std::to_string(::geteuid()) + " " + std::to_string(::getegid()) + "\n" + folder_.string() + "\n");
}

TEST_F(Isolation, HiddenFoldersShowNothing) {
  const fs::path sockets = fs::canonical(dir_.path()) / "sockets";
  fs::create_directories(sockets);
  std::ofstream(sockets / "bus") << "x";
  IsolationPlan plan = planIsolation(folder_.string(), false, {});
  // Only the hidden list is set; the plan was made with false, so it has no mounts.
  plan.hidden = {sockets.string()};
  const Spawned spawned = spawnWith(folder_, plan, "/bin/ls", {"-A", sockets.string()});
  EXPECT_TRUE(spawned.isolated);
  // The child lists nothing while the file still exists on this side, so hiding covers the folder
  // for the child only.
  EXPECT_EQ(spawned.output, "");
  EXPECT_TRUE(fs::exists(sockets / "bus"));
}

// A system that refuses the namespaces part way (a security module, a
// container) still runs the program, without them.
TEST_F(Isolation, FallsBackWhereTheSystemRefusesThem) {
  IsolationPlan plan = planIsolation(folder_.string(), false, {});
  // A user map not in the map format makes namespace setup fail part way. The program must still
  // run, and its $$ then equals the pid seen here.
  plan.userMap = "not a map\n";
  const Spawned spawned = spawnWith(folder_, plan, "/bin/sh", {"-c", "echo $$"});
  EXPECT_FALSE(spawned.isolated);
  EXPECT_EQ(spawned.output, std::to_string(spawned.pid) + "\n");
}

}  // namespace
}  // namespace bv
