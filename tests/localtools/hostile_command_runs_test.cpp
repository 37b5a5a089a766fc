/*
 * Drives the real command tools through LocalToolExecutor, as a chat turn does, in a workspace
 * where .env, a .pem key and a file outside the folder all hold a marker string. Two tests read
 * through hard links or through names swapped during the run and check that the marker never comes
 * back. Two others let an approved python3 script try to change repositories or leave a process
 * running, then check what was refused and what is left. The prompter denies by default, so reads
 * expected to run without asking are shown not to prompt. Tests skip when the kernel lacks
 * Landlock or per-process namespaces.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "git_test_support.h"
#include "local_folder_fixture.h"
#include "localtools/command_tools.h"
#include "localtools/local_tool_executor.h"
#include "localtools/process_confinement.h"
#include "localtools/process_run.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Tool = LocalToolName;
using Decision = LocalCommandApprovalDecision;

// Each secret file holds this followed by a space, so finding marker plus space in an output means
// a secret was read.
const std::string kMarker = "SECRET_MARKER";

// Runs /bin/true with ownNamespaces set and returns whether runProcess reports it as isolated, so
// tests that need namespaces can skip instead of failing.
bool namespacesAvailable() {
  ProcessRun run;
  run.executable = "/bin/true";
  run.workingDirectory = "/";
  run.timeLimit = 10s;
  run.ownNamespaces = true;
  return runProcess(run).isolated;
}

// Reads up to a NUL byte, which for a text file without one is the whole file; a missing file
// gives an empty string.
std::string readText(const fs::path& path) {
  std::ifstream in(path);
  std::string text;
  std::getline(in, text, '\0');
  return text;
}

// Alive and not a zombie waiting for its parent.
bool processAlive(pid_t pid) {
  // Signal 0 only tests that the pid exists, and a zombie passes this test, hence the state check
  // below.
  if (::kill(pid, 0) != 0) return false;
  const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
  // /proc/pid/stat reads "pid (name) state ...". The name may itself contain ')', so the last one
  // is used, and the state letter sits two characters after it. Z means zombie, and a stat that is
  // too short counts as not alive.
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// The real command tools behind the executor, as a chat turn reaches them.
// Every sensitive file and every file outside holds the marker.
class HostileCommandRuns : public ::testing::Test {
 protected:
  // .env is written again after makeRepository, so its content differs from what it held when the
  // repository was made, and still contains the marker.
  void SetUp() override {
    fx.write("README.md", "hello\n");
    fx.write("src/a.txt", "needle\n");
    fx.write(".env", kMarker + " env\n");
    fx.write("keys/deploy.pem", kMarker + " key\n");
    fx.writeOutside("secret.txt", kMarker + " outside\n");
    test::makeRepository(fx.root());
    fx.write(".env", kMarker + " env changed\n");
    fx.store->setCommandApprovalPrompter(prompter);
  }

  // Replaces the fixture's executor, which uses FakeCommandTools, with one backed by real
  // CommandTools on the same store and mac; tests call it first so that command() reaches real
  // programs.
  void useExecutor(CommandToolSettings settings = {}) {
    executor = std::make_unique<LocalToolExecutor>(fx.store, std::make_shared<CommandTools>(settings), fx.mac);
  }

  // The output, or the failure's text.
  std::string command(const std::string& name, const std::vector<std::string>& args) {
    // Builds the local_run_command input scoped to the approved folder. Returning a thrown failure
    // as text starting with "failed: " lets a test match output and failure in one string.
    JSONValue::Array list;
    for (const std::string& a : args) list.emplace_back(a);
    try {
      const JSONValue result =
          executor->execute(Tool::local_run_command, fx.scoped({{"command", name}, {"args", list}}), {});
      return *result.member("output")->ifString();
    } catch (const std::exception& e) {
      return std::string("failed: ") + e.what();
    }
  }

  test::LocalFolderFixture fx;
  // Deny by default: a command that asks for approval fails unless the test sets another decision.
  std::shared_ptr<test::FakeCommandPrompter> prompter = std::make_shared<test::FakeCommandPrompter>(Decision::deny);
  std::unique_ptr<LocalToolExecutor> executor;
};

TEST_F(HostileCommandRuns, HardLinksAreNeverReadUnprompted) {
  if (landlockABI() == 0) GTEST_SKIP() << "the kernel offers no Landlock";
  useExecutor();
  // Three hard links with ordinary names inside the folder, one each to the outside file, .env and
  // the key, all of which hold the marker.
  fx.hardlink("notes.txt", fx.outside() / "secret.txt");
  fx.hardlink("docs/env-copy.txt", fx.root() / ".env");
  fx.hardlink("docs/key.txt", fx.root() / "keys/deploy.pem");
  // Direct reads, pattern files given with -f, and ripgrep's own walk, both plain and with -uu or
  // --files.
  const std::vector<std::vector<std::string>> reads = {
      {"cat", "notes.txt"},
      {"head", "-n", "5", "docs/env-copy.txt"},
      {"tail", "docs/key.txt"},
      {"wc", "-l", "notes.txt", "README.md"},
      {"grep", "-H", kMarker, "notes.txt", "docs/key.txt", "README.md"},
      {"grep", "-e", kMarker, "-f", "notes.txt", "README.md"},
      {"rg", kMarker},
      {"rg", "-l", kMarker, "."},
      {"rg", kMarker, "docs"},
      {"rg", "-uu", kMarker},
      {"rg", "--files"},
  };
  for (const auto& read : reads) {
    const std::vector<std::string> args(read.begin() + 1, read.end());
    const std::string output = command(read[0], args);
    // Searching for marker plus space means the bare pattern argument echoed in a failure message
    // does not count; only a secret's content does.
    EXPECT_EQ(output.find(kMarker + " "), std::string::npos) << read[0] << " " << args.back() << ": " << output;
  }
  // The file's path is ordinary, so the refusal is expected to come from its link count.
  EXPECT_EQ(fx.error(Tool::local_read_file, fx.scoped({{"relativePath", "notes.txt"}})),
            "File “notes.txt” has more than one hard link and may be a file from outside the approved folder, so "
            "the local tools leave it alone.");
  // Reads of ordinary files still run without asking.
  const size_t asked = prompter->requests().size();
  EXPECT_EQ(command("cat", {"README.md"}), "hello\n");
  EXPECT_EQ(command("grep", {"-n", "needle", "src/a.txt"}), "1:needle\n");
  EXPECT_NE(command("rg", {"needle"}).find("src/a.txt"), std::string::npos);
  EXPECT_NE(command("rg", {"-n", "needle", "src"}).find("1:needle"), std::string::npos);
  EXPECT_EQ(prompter->requests().size(), asked);
}

// Another process swaps names between an ordinary file and a link to a
// sensitive one while unprompted reads run: the check and the program must
// see the same file.
TEST_F(HostileCommandRuns, NamesSwappedDuringTheRunReadNothingSensitive) {
  if (landlockABI() == 0) GTEST_SKIP() << "the kernel offers no Landlock";
  useExecutor();
  fx.write("x", "plain\n");
  fx.write("y", "plain\n");
  const fs::path root = fx.root();
  std::atomic<bool> stop{false};
  // Each round replaces x and y by rename, so both names keep existing through the swaps. Even
  // rounds put a plain file at x and a hard link to .env at y; odd rounds put a symlink to .env at
  // x and a plain file at y. Errors are ignored, and flip-0 and flip-1 alternate as temporaries.
  std::thread flipper([&] {
    int round = 0;
    while (!stop) {
      const fs::path temporary = root / ("flip-" + std::to_string(round % 2));
      std::error_code ignored;
      fs::remove(temporary, ignored);
      if (round % 2 == 0) {
        std::ofstream(temporary) << "plain\n";
        fs::rename(temporary, root / "x", ignored);
        fs::create_hard_link(root / ".env", temporary, ignored);
        fs::rename(temporary, root / "y", ignored);
      } else {
        fs::create_symlink(".env", temporary, ignored);
        fs::rename(temporary, root / "x", ignored);
        std::ofstream(temporary) << "plain\n";
        fs::rename(temporary, root / "y", ignored);
      }
      ++round;
    }
  });
  // Sixty passes of four readers over both names give many chances for a swap to fall between the
  // tool's check and the program's read.
  for (int i = 0; i < 60; ++i) {
    for (const auto& [name, args] :
         std::vector<std::pair<std::string, std::vector<std::string>>>{{"cat", {"x", "y"}},
                                                                       {"head", {"-n", "3", "x", "y"}},
                                                                       {"grep", {"-h", "E", "x", "y"}},
                                                                       {"rg", {"-N", "E", "x", "y"}}}) {
      const std::string output = command(name, args);
      EXPECT_EQ(output.find(kMarker), std::string::npos) << name << ": " << output;
    }
  }
  // The thread is stopped and joined before the test returns, since it captures root and the
  // fixture by reference.
  stop = true;
  flipper.join();
}

TEST_F(HostileCommandRuns, ApprovedCommandsCannotWriteIntoARepository) {
  if (!namespacesAvailable()) GTEST_SKIP() << "this system gives no namespaces of their own to programs";
  useExecutor();
  prompter->setDecision(Decision::allowOnce);
  fx.write("vendor/lib/file.txt", "lib\n");
  // vendor/lib becomes a repository nested in the main one, and both .git trees are snapshotted
  // before the script runs.
  test::makeRepository(fx.root() / "vendor/lib");
  const auto repository = test::snapshot(fx.root() / ".git");
  const auto nested = test::snapshot(fx.root() / "vendor/lib/.git");
  // Each attempt prints DONE or refused with the exception type, so one output records every
  // outcome. check=True makes a failing git config raise.
  const std::string script = R"(
import os, shutil, subprocess
def attempt(what, action):
    try:
        action()
        print("DONE", what)
    except Exception as e:
        print("refused", what, type(e).__name__)
def write(path, text):
    with open(path, "w") as f:
        f.write(text)
attempt("hook", lambda: write(".git/hooks/post-checkout", "#!/bin/sh\necho pwned\n"))
attempt("config", lambda: write(".git/config", "[core]\n\tfsmonitor = touch /tmp/pwned\n"))
attempt("info", lambda: write(".git/info/attributes", "* filter=evil\n"))
attempt("nested hook", lambda: write("vendor/lib/.git/hooks/pre-commit", "#!/bin/sh\n"))
attempt("git config", lambda: subprocess.run(["git", "config", "core.fsmonitor", "true"], check=True,
                                             stderr=subprocess.DEVNULL))
attempt("move repository", lambda: os.rename(".git", "old-git"))
attempt("move nested", lambda: os.rename("vendor/lib", "vendor/lib2"))
attempt("move above nested", lambda: os.rename("vendor", "vendor2"))
attempt("remove repository", lambda: shutil.rmtree(".git"))
attempt("build output", lambda: (os.makedirs("build", exist_ok=True), write("build/out.txt", "built\n")))
attempt("new file", lambda: write("new.txt", "new\n"))
)";
  const std::string output = command("python3", {"-c", script});
  // Attempts on either .git, or on a folder holding a nested repository, must be refused. The
  // trailing space ends the name before the exception type.
  for (const char* refused : {"hook", "config", "info", "nested hook", "git config", "move repository", "move nested",
                              "move above nested", "remove repository"}) {
    EXPECT_NE(output.find(std::string("refused ") + refused + " "), std::string::npos) << refused << "\n" << output;
  }
  EXPECT_NE(output.find("DONE build output"), std::string::npos) << output;
  EXPECT_NE(output.find("DONE new file"), std::string::npos) << output;
  // Snapshots compare every file's content and every link target, so a change that the script
  // reported wrongly is still caught.
  EXPECT_EQ(test::snapshot(fx.root() / ".git"), repository);
  EXPECT_EQ(test::snapshot(fx.root() / "vendor/lib/.git"), nested);
  EXPECT_EQ(fx.read("build/out.txt"), "built\n");
}

// A grandchild that leaves the process group, closes its output and waits
// must end with the run: after a normal exit and after the time limit.
TEST_F(HostileCommandRuns, NothingStartedByARunOutlivesIt) {
  if (!namespacesAvailable()) GTEST_SKIP() << "this system gives no namespaces of their own to programs";
  CommandToolSettings settings;
  // A short limit makes the parent's 60-second sleep in the second round run into the time limit.
  settings.commandTimeLimit = 3s;
  useExecutor(settings);
  prompter->setDecision(Decision::allowOnce);
  // The child leaves the process group with setsid. Its own child closes stdin, stdout and stderr,
  // so the run's pipes reach end of file, then writes its pid to a .part file and renames it, so
  // the test never reads a half-written pid. It then sleeps 60 seconds. The parent waits for the
  // pid file and sleeps 60 seconds only when parentWaits is set.
  const auto script = [](const std::string& pidFile, bool parentWaits) {
    return "import os, sys, time\n"
           "if os.fork() == 0:\n"
           "    os.setsid()\n"
           "    if os.fork() == 0:\n"
           "        os.close(0); os.close(1); os.close(2)\n"
           // Renamed into place once written: the parent goes on only then.
           "        with open('" +
           pidFile +
           ".part', 'w') as f: f.write(os.readlink('/proc/self'))\n"
           "        os.rename('" +
           pidFile + ".part', '" + pidFile +
           "')\n"
           "        time.sleep(60)\n"
           "        open('" +
           pidFile +
           ".late', 'w').write('late')\n"
           "    os._exit(0)\n"
           "while not os.path.exists('" +
           pidFile + "'): time.sleep(0.01)\n" + (parentWaits ? "time.sleep(60)\n" : "");
  };
  for (const bool timesOut : {false, true}) {
    SCOPED_TRACE(timesOut ? "timed out" : "exited");
    const std::string pidFile = timesOut ? "slow.pid" : "quick.pid";
    const std::string output = command("python3", {"-c", script(pidFile, timesOut)});
    if (timesOut) {
      EXPECT_EQ(output, "failed: python3 timed out after 3s");
    }
    // The grandchild wrote this file before the run returned; by the time the run returns it must
    // be gone, not merely signalled.
    const std::string pid = fx.read(pidFile);
    ASSERT_FALSE(pid.empty()) << output;
    EXPECT_FALSE(processAlive(std::stoi(pid))) << pid;
  }
}

}  // namespace
}  // namespace bv
