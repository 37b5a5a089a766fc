#include "localtools/process_run.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stop_token>
#include <thread>

#include "core/concurrency/cancelled.h"
#include "shell_run.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using test::shellRun;

std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A zombie counts as ended: whoever inherited it may reap it late.
bool processAlive(pid_t pid) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

TEST(ProcessRun, MergesBothStreamsAndReportsTheExitStatus) {
  test::TempDir dir;
  const ProcessOutcome outcome = runProcess(shellRun("echo out; echo err >&2; exit 3", dir.path()));
  EXPECT_EQ(outcome.end, ProcessOutcome::End::exited);
  EXPECT_EQ(outcome.status, 3);
  EXPECT_EQ(outcome.output, "out\nerr\n");
  EXPECT_FALSE(outcome.outputTruncated);
}

TEST(ProcessRun, KeepsStandardErrorApartWithItsOwnCap) {
  test::TempDir dir;
  ProcessRun run = shellRun("printf 1234567890 >&2; printf ok", dir.path());
  run.mergeErrorIntoOutput = false;
  run.maxErrorBytes = 4;
  const ProcessOutcome outcome = runProcess(run);
  EXPECT_EQ(outcome.output, "ok");
  EXPECT_EQ(outcome.errorOutput, "1234");
  EXPECT_FALSE(outcome.outputTruncated);  // only standard output sets the flag
}

// A signal is told apart from an exit status of the same number.
TEST(ProcessRun, ReportsTheSignalThatEndedTheProgram) {
  test::TempDir dir;
  const ProcessOutcome killed = runProcess(shellRun("kill -9 $$", dir.path()));
  EXPECT_EQ(killed.end, ProcessOutcome::End::exited);
  EXPECT_EQ(killed.status, SIGKILL);
  EXPECT_EQ(killed.signal, SIGKILL);
  const ProcessOutcome exited = runProcess(shellRun("exit 9", dir.path()));
  EXPECT_EQ(exited.status, 9);
  EXPECT_EQ(exited.signal, 0);
}

TEST(ProcessRun, CapsOutputAndKeepsDrainingPastTheCap) {
  test::TempDir dir;
  struct Case {
    size_t bytes;
    bool truncated;
  };
  for (const Case c : {Case{32767, false}, Case{32768, false}, Case{32769, true}, Case{4 * 1024 * 1024, true}}) {
    SCOPED_TRACE(c.bytes);
    ProcessRun run;
    run.executable = "/usr/bin/head";
    run.arguments = {"-c", std::to_string(c.bytes), "/dev/zero"};
    run.workingDirectory = dir.path().string();
    run.maxOutputBytes = 32768;
    run.timeLimit = 20s;
    const ProcessOutcome outcome = runProcess(run);
    EXPECT_EQ(outcome.end, ProcessOutcome::End::exited);
    EXPECT_EQ(outcome.status, 0);  // never blocked on a full pipe
    EXPECT_EQ(outcome.output.size(), std::min<size_t>(c.bytes, 32768));
    EXPECT_EQ(outcome.outputTruncated, c.truncated);
  }
}

TEST(ProcessRun, ChildGetsNullInputOwnGroupAndPlainSignalHandling) {
  test::TempDir dir;
  // The app ignores SIGPIPE, as network programs do; the child must not.
  struct sigaction ignore {
  }, saved{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &saved);
  const ProcessOutcome outcome =
      runProcess(shellRun("readlink /proc/self/fd/0; grep SigIgn /proc/self/status;"
                          "set -- $(cut -d' ' -f1,5 /proc/$$/stat); [ \"$1\" = \"$2\" ] && echo leader",
                          dir.path()));
  sigaction(SIGPIPE, &saved, nullptr);
  EXPECT_EQ(outcome.output, "/dev/null\nSigIgn:\t0000000000000000\nleader\n");
}

TEST(ProcessRun, RunsInTheWorkingDirectoryWithTheArgumentsAsGiven) {
  test::TempDir dir;
  ProcessRun run;
  run.executable = "/usr/bin/printf";
  run.arguments = {"%s|", "a b", "$HOME", "*", ""};
  run.workingDirectory = dir.path().string();
  run.maxOutputBytes = 100;
  run.timeLimit = 20s;
  EXPECT_EQ(runProcess(run).output, "a b|$HOME|*||");
  EXPECT_EQ(runProcess(shellRun("pwd -P", dir.path())).output, fs::canonical(dir.path()).string() + "\n");
}

TEST(ProcessRun, EnvironmentOverridesReplaceOrJoinTheAppsOwn) {
  test::TempDir dir;
  ::setenv("BV_TEST_KEPT", "kept", 1);
  ::setenv("BV_TEST_REPLACED", "old", 1);
  ProcessRun run =
      shellRun("echo \"$BV_TEST_KEPT $BV_TEST_REPLACED $BV_TEST_ADDED\"; env | grep -c BV_TEST_REPLACED", dir.path());
  run.environmentOverrides = {"BV_TEST_REPLACED=new", "BV_TEST_ADDED=added"};
  EXPECT_EQ(runProcess(run).output, "kept new added\n1\n");
  ::unsetenv("BV_TEST_KEPT");
  ::unsetenv("BV_TEST_REPLACED");
}

TEST(ProcessRun, LaunchFailureCarriesTheSystemError) {
  test::TempDir dir;
  std::ofstream(dir.path() / "plain") << "not a program";
  struct Case {
    std::string executable;
    std::string folder;
    int error;
  };
  for (const Case& c : {Case{"/nonexistent/tool", dir.path().string(), ENOENT},
                        Case{(dir.path() / "plain").string(), dir.path().string(), EACCES},
                        Case{"/bin/true", (dir.path() / "missing").string(), ENOENT}}) {
    SCOPED_TRACE(c.executable);
    ProcessRun run;
    run.executable = c.executable;
    run.workingDirectory = c.folder;
    run.timeLimit = 5s;
    const ProcessOutcome outcome = runProcess(run);
    EXPECT_EQ(outcome.end, ProcessOutcome::End::launchFailed);
    EXPECT_EQ(outcome.launchError, c.error);
  }
}

// Both the program and the program it started ignore SIGTERM: the whole
// group is killed once the grace time has passed, whether the time limit or a
// stop ends the run, and in namespaces of its own too (where the program is
// the first process and ignores SIGTERM anyway).
TEST(ProcessRun, TimeLimitOrStopEndsTheWholeGroup) {
  // The grandchild writes its id as this side sees it, once it runs.
  const std::string script =
      "import os, signal, time\n"
      "signal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
      "if os.fork() == 0:\n"
      "    open('grandchild.tmp', 'w').write(os.readlink('/proc/self'))\n"
      "    os.rename('grandchild.tmp', 'grandchild')\n"
      "    time.sleep(30)\n"
      "    os._exit(0)\n"
      "print('partial', flush=True)\n"
      "time.sleep(30)\n";
  struct Case {
    const char* name;
    bool stopped;
    bool ownNamespaces;
  };
  for (const Case& c : {Case{"time limit", false, false}, Case{"stop", true, false},
                        Case{"time limit, own namespaces", false, true}, Case{"stop, own namespaces", true, true}}) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path pidFile = dir.path() / "grandchild";
    ProcessRun run;
    run.executable = "/usr/bin/python3";
    run.arguments = {"-c", script};
    run.workingDirectory = dir.path().string();
    run.mergeErrorIntoOutput = true;
    run.maxOutputBytes = 4096;
    // A stopped run would reach its limit only when the stop failed.
    run.timeLimit = c.stopped ? 60s : 2s;
    run.graceTime = 0.2s;
    run.ownNamespaces = c.ownNamespaces;

    std::stop_source stop;
    std::jthread stopper;
    if (c.stopped) {
      stopper = std::jthread([&](std::stop_token gaveUp) {
        test::eventually([&] { return fs::exists(pidFile) || gaveUp.stop_requested(); });
        stop.request_stop();
      });
      EXPECT_THROW(runProcess(run, stop.get_token()), Cancelled);
    } else {
      const ProcessOutcome outcome = runProcess(run, stop.get_token());
      EXPECT_EQ(outcome.end, ProcessOutcome::End::timedOut);
      EXPECT_EQ(outcome.output, "");  // what was captured is dropped
    }
    stopper = {};

    pid_t grandchild = 0;
    const std::string text = readFile(pidFile);
    std::from_chars(text.data(), text.data() + text.size(), grandchild);
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(test::eventually([&] { return !processAlive(grandchild); }));
  }
}

TEST(ProcessRun, AStopBeforeTheStartRunsNothing) {
  test::TempDir dir;
  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(runProcess(shellRun("touch ran", dir.path()), stop.get_token()), Cancelled);
  EXPECT_FALSE(fs::exists(dir.path() / "ran"));
}

// What a program leaves running ends with it, whether it holds the pipes
// (it does not hold the caller either) or not.
TEST(ProcessRun, WhatTheProgramLeftRunningEndsWithIt) {
  for (const char* left : {"sleep 30 &", "sleep 30 </dev/null >/dev/null 2>&1 &"}) {
    SCOPED_TRACE(left);
    test::TempDir dir;
    ProcessRun run = shellRun(std::string(left) + " echo $! > left; echo started", dir.path());
    run.graceTime = 0.2s;
    const auto started = std::chrono::steady_clock::now();
    const ProcessOutcome outcome = runProcess(run);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(outcome.end, ProcessOutcome::End::exited);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output, "started\n");
    const std::string text = readFile(dir.path() / "left");
    pid_t pid = 0;
    std::from_chars(text.data(), text.data() + text.size(), pid);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(test::eventually([&] { return !processAlive(pid); }));
  }
}

// The last bytes a program writes as it exits are kept, even when no time
// is left for descendants.
TEST(ProcessRun, KeepsTheLastBytesWithoutGraceTime) {
  test::TempDir dir;
  ProcessRun run = shellRun("head -c 200000 /dev/zero", dir.path());
  run.maxOutputBytes = 1 << 20;
  run.graceTime = 0s;
  for (int i = 0; i < 20; ++i) EXPECT_EQ(runProcess(run).output.size(), 200000u);
}

}  // namespace
}  // namespace bv
