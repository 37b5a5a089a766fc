#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

#include "core/concurrency/cancelled.h"
#include "git_test_support.h"
#include "local_folder_fixture.h"
#include "localtools/command_tools.h"
#include "localtools/local_access_error.h"
#include "localtools/process_confinement.h"
#include "support/eventually.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Decision = LocalCommandApprovalDecision;

// Programs stand in for the real ones from a folder searched first; the real
// ones (pwd, ls, …) come from /usr/bin.
class RunCommand : public ::testing::Test {
 protected:
  RunCommand() {
    bin = fx.temp.path() / "bin";
    fs::create_directories(bin);
    settings.searchDirectories = {bin.string(), "/usr/bin"};
    tools = CommandTools(settings);
    fx.store->setCommandApprovalPrompter(prompter);
    fx.write("README.md", "hello\n");
    fx.mkdir("src");
  }

  void program(const std::string& name, const std::string& body) { test::writeScript(bin / name, body); }

  JSONValue run(const std::string& command, JSONValue::Array args = {}, ToolInput more = {}) {
    more.insert_or_assign("command", command);
    more.insert_or_assign("args", std::move(args));
    return tools.runCommand(*fx.store, fx.scoped(std::move(more)), {});
  }

  std::string error(const ToolInput& input) {
    try {
      const JSONValue result = tools.runCommand(*fx.store, input, {});
      ADD_FAILURE() << "expected a failure, got " << toJSONText(result);
    } catch (const LocalAccessError& e) {
      return e.what();
    }
    return {};
  }

  static std::string output(const JSONValue& result) { return *result.member("output")->ifString(); }

  test::LocalFolderFixture fx;
  fs::path bin;
  CommandToolSettings settings;
  CommandTools tools{settings};
  std::shared_ptr<test::FakeCommandPrompter> prompter = std::make_shared<test::FakeCommandPrompter>();
};

TEST_F(RunCommand, ResultOfARunWithoutApproval) {
  EXPECT_EQ(tools.runCommand(*fx.store, fx.scoped({{"command", " pwd "}}), {}),
            JSONValue(JSONValue::Object{{"scopeId", fx.scopeId()},
                                        {"command", "pwd"},
                                        {"exitCode", 0.0},
                                        {"output", fx.root().string() + "\n"},
                                        {"truncated", false},
                                        {"redactedCount", 0.0}}));
  EXPECT_EQ(output(run("pwd", {}, {{"relativePath", "src"}})), (fx.root() / "src").string() + "\n");
  EXPECT_EQ(output(run("cat", {"README.md"})), "hello\n");
  EXPECT_TRUE(prompter->requests().empty());
}

TEST_F(RunCommand, OnlyStringArgumentsPass) {
  program("ls", "printf '[%s]' \"$@\"");
  EXPECT_EQ(output(run("ls", {1.0, "-la", nullptr, true})), "[-la]");
  EXPECT_EQ(output(tools.runCommand(*fx.store, fx.scoped({{"command", "ls"}, {"args", "-la"}}), {})), "[]");
}

TEST_F(RunCommand, WhatNeedsTheUsersApproval) {
  program("make", "echo made");
  struct Case {
    std::string command;
    JSONValue::Array args;
    bool asks;
  };
  const Case cases[] = {
      {"make", {}, true},                              // powerful: always
      {"pwd", {}, false},      {"pwd", {"-P"}, true},  // read-only command used otherwise
      {"cat", {".env"}, true}, {"ls", {"-la"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const size_t before = prompter->requests().size();
    run(c.command, c.args);
    EXPECT_EQ(prompter->requests().size() - before, c.asks ? 1u : 0u);
  }
  const LocalCommandApprovalRequest asked = prompter->requests().back();
  EXPECT_EQ(asked, (LocalCommandApprovalRequest{"cat", "/usr/bin/cat", {".env"}, fx.root().string(), std::nullopt}));
}

TEST_F(RunCommand, RefusedWithoutApproval) {
  program("make", "touch made");
  const std::string refused =
      "The exact command “make” with these arguments was not approved on the Mac, so it was not run.";
  prompter->setDecision(Decision::deny);
  EXPECT_EQ(error(fx.scoped({{"command", "make"}})), refused);
  fx.store->setCommandApprovalPrompter(nullptr);
  EXPECT_EQ(error(fx.scoped({{"command", "make"}})), refused);
  EXPECT_FALSE(fx.exists("made"));
}

// A read-only git or ripgrep runs hardened; the same arguments, once
// approved, run exactly as the user saw them.
TEST_F(RunCommand, HardenedOnlyWhenRunWithoutApproval) {
  program("git", "printf '%s' \"${GIT_ALLOW_PROTOCOL+(no protocols) }\"; printf '%s ' \"$@\"");
  program("rg", "printf '%s ' \"$@\"");
  const std::string hardened =
      "(no protocols) -c core.fsmonitor=false -c core.pager=cat -c color.ui=false -c core.hooksPath=/dev/null "
      "-c log.showSignature=false -c gpg.program= -c gpg.ssh.program= -c gpg.x509.program= "
      "-c diff.submodule=short -c status.submoduleSummary=false ";
  const std::string status = output(run("git", {"status", "-s"}));
  EXPECT_TRUE(status.starts_with(hardened + "status -s --ignore-submodules=dirty -- :(top,exclude,icase,glob)**/.env "))
      << status;
  EXPECT_EQ(output(run("git", {"log", "-n", "5"})), "log -n 5 ");
  EXPECT_EQ(prompter->requests().size(), 1u);

  const std::string hardenedRg = output(run("rg", {"needle"}));
  EXPECT_TRUE(hardenedRg.starts_with("--no-config --iglob=!.env ")) << hardenedRg;
  EXPECT_TRUE(hardenedRg.ends_with(" needle ")) << hardenedRg;
  EXPECT_EQ(output(run("rg", {"--hidden", "needle"})), "--hidden needle ");
}

TEST_F(RunCommand, OutputExitStatusAndCap) {
  struct Case {
    std::string script;
    double exitCode;
    std::string output;
    bool truncated;
  };
  const std::string a32k(32768, 'a');
  const Case cases[] = {
      {"echo out; echo err >&2; exit 2", 2, "out\nerr\n", false},
      {"printf 'ok \\377\\376'", 0, "ok \xEF\xBF\xBD\xEF\xBF\xBD", false},
      {"head -c 32768 /dev/zero | tr '\\0' a", 0, a32k, false},
      {"head -c 32769 /dev/zero | tr '\\0' a", 0, a32k, true},
      {"head -c 32768 /dev/zero | tr '\\0' a; sleep 0.2; echo late", 0, a32k, true},
      {"echo 'password = hunter22'", 0, "[REDACTED:secret]\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    program("make", c.script);
    const JSONValue result = run("make");
    EXPECT_EQ(*result.member("exitCode"), JSONValue(c.exitCode));
    EXPECT_EQ(output(result), c.output);
    EXPECT_EQ(*result.member("truncated"), JSONValue(c.truncated));
  }
  program("make", "echo 'AKIAABCDEFGHIJKLMNOP 123-45-6789'");
  EXPECT_EQ(*run("make").member("redactedCount"), JSONValue(2.0));
}

// Real programs on files with NUL bytes, bytes that are no UTF-8, and more
// than the cap.
TEST_F(RunCommand, RealProgramsOnOddFiles) {
  fx.write("odd.dat", std::string("a\0b\xff\xfe c\n", 8));
  fx.write("big.txt", std::string(40000, 'x') + "\n");
  const JSONValue odd = run("cat", {"odd.dat"});
  EXPECT_EQ(output(odd), std::string("a\0b\xEF\xBF\xBD\xEF\xBF\xBD c\n", 12));
  EXPECT_EQ(*odd.member("truncated"), JSONValue(false));

  const JSONValue big = run("cat", {"big.txt"});
  EXPECT_EQ(output(big), std::string(32768, 'x'));
  EXPECT_EQ(*big.member("truncated"), JSONValue(true));
  EXPECT_EQ(output(run("wc", {"-c", "big.txt"})), "40001 big.txt\n");
  EXPECT_EQ(output(run("grep", {"-c", "b", "odd.dat"})), "1\n");
  EXPECT_EQ(*run("grep", {"-q", "absent", "big.txt"}).member("exitCode"), JSONValue(1.0));
  EXPECT_TRUE(prompter->requests().empty());
}

TEST_F(RunCommand, ExecutableIsTheFirstExecutableFileOnTheList) {
  const fs::path first = fx.temp.path() / "first";
  const fs::path second = fx.temp.path() / "second";
  fs::create_directories(first / "tool");  // a folder of that name
  test::writeScript(second / "tool", "true");
  std::ofstream(first / "other") << "not executable";
  test::writeScript(second / "other", "true");
  const std::vector<std::string> dirs = {(fx.temp.path() / "missing").string(), first.string(), second.string() + "/"};
  EXPECT_EQ(resolveExecutable("tool", dirs), (second / "tool").string());
  EXPECT_EQ(resolveExecutable("other", dirs), (second / "other").string());
  EXPECT_THROW(resolveExecutable("absent", dirs), LocalAccessError);
  const std::vector<std::string> standard = executableSearchDirectories();
  ASSERT_EQ(standard.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(standard.begin(), standard.begin() + 4),
            (std::vector<std::string>{"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/bin"}));
  EXPECT_TRUE(standard[4].ends_with("/.local/bin"));
  EXPECT_TRUE(standard[5].ends_with("/.cargo/bin"));
}

TEST_F(RunCommand, FailureTexts) {
  fx.write("file.txt", "");
  program("make", "true");
  struct Case {
    ToolInput input;
    std::string error;
  };
  const Case cases[] = {
      {{{"command", "ls"}}, "Invalid local path: Missing required parameter: scopeId"},
      {{{"scopeId", fx.scopeId()}, {"command", 3.0}}, "Invalid local path: Missing required parameter: command"},
      {{{"scopeId", fx.scopeId()}, {"command", " "}}, "Invalid local path: Missing required parameter: command"},
      {{{"scopeId", fx.scopeId()}, {"command", "LS"}},
       "Command “LS” is not in the allowed local developer commands list."},
      {{{"scopeId", fx.scopeId()}, {"command", "bash"}},
       "Command “bash” is not in the allowed local developer commands list."},
      {{{"scopeId", fx.scopeId()}, {"command", "tsc"}}, "Could not find executable “tsc” on this Mac."},
      // The program is looked for before the folder.
      {{{"scopeId", "nope"}, {"command", "tsc"}}, "Could not find executable “tsc” on this Mac."},
      {{{"scopeId", "nope"}, {"command", "ls"}},
       "No approved local folder matches “nope”. Approve it in Brivanta Settings (Ctrl+,) → Approved Local Folders."},
      {{{"scopeId", fx.scopeId()}, {"command", "ls"}, {"relativePath", "file.txt"}},
       "Working directory does not exist: file.txt"},
      {{{"scopeId", fx.scopeId()}, {"command", "ls"}, {"relativePath", " gone/ "}},
       "Working directory does not exist:  gone/ "},
      {{{"scopeId", fx.scopeId()}, {"command", "ls"}, {"relativePath", "../outside"}},
       "Path “../outside” escapes the approved folder boundary."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toJSONText(c.input));
    EXPECT_EQ(error(c.input), c.error);
  }
}

TEST_F(RunCommand, LaunchFailureAndTimeOut) {
  program("make", "");
  fs::remove(bin / "make");
  {
    std::ofstream(bin / "make") << "#!/nonexistent/interpreter\n";
    fs::permissions(bin / "make", fs::perms::owner_all);
  }
  EXPECT_EQ(error(fx.scoped({{"command", "make"}})), "Failed to launch make: No such file or directory");

  settings.commandTimeLimit = 1s;
  tools = CommandTools(settings);
  program("make", "trap '' TERM; echo early; sleep 30");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(error(fx.scoped({{"command", "make"}})), "make timed out after 1s");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

// The programs run confined where the kernel allows: what runs without asking
// reads the folder only; what the user allowed writes as far as the folder
// is writable.
TEST_F(RunCommand, ConfinedToTheFolder) {
  if (landlockABI() == 0) GTEST_SKIP() << "the kernel offers no Landlock";
  fx.writeOutside("secret.txt", "SECRET\n");
  const std::string attempt =
      "touch made 2>/dev/null; cat '" + (fx.outside() / "secret.txt").string() + "' 2>/dev/null; echo done";
  program("ls", attempt);
  EXPECT_EQ(output(run("ls", {"-la"})), "done\n");
  EXPECT_FALSE(fx.exists("made"));

  program("make", "touch made && t=$(mktemp) && test -n \"$TMPDIR\" && rm \"$t\" && echo made");
  EXPECT_EQ(output(run("make")), "made\n");
  EXPECT_TRUE(fx.exists("made"));

  const fs::path readOnlyFolder = fx.temp.path() / "read-only";
  fs::create_directories(readOnlyFolder);
  const ApprovedFolder readOnly = fx.store->addFolder(readOnlyFolder, std::nullopt, true);
  const JSONValue result = tools.runCommand(*fx.store, {{"scopeId", readOnly.id}, {"command", "make"}}, {});
  EXPECT_NE(*result.member("exitCode"), JSONValue(0.0));
  EXPECT_FALSE(fs::exists(readOnlyFolder / "made"));
}

TEST_F(RunCommand, StoppedTurnStartsNothing) {
  program("make", "touch made");
  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(tools.runCommand(*fx.store, fx.scoped({{"command", "make"}}), stop.get_token()), Cancelled);
  EXPECT_TRUE(prompter->requests().empty());
  EXPECT_FALSE(fx.exists("made"));
}

// True while a process runs whose command line names `program`, wherever
// it runs (namespaces of its own included).
bool running(const fs::path& program) {
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "cmdline");
    std::string line;
    try {
      line.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
      continue;  // it ended while being read
    }
    if (line.find(program.string()) != std::string::npos) return true;
  }
  return false;
}

// A stop while the program runs ends it, for the command and the git tools
// alike; its TERM is ignored, so only the kill that follows ends it.
TEST_F(RunCommand, AStopEndsTheProgramThatRuns) {
  settings.commandTimeLimit = 60s;
  settings.gitTimeLimit = 60s;
  settings.gitExecutable = (bin / "git").string();
  tools = CommandTools(settings);
  prompter->setDecision(Decision::allowOnce);
  program("make", "trap '' TERM; sleep 300");
  program("git", "trap '' TERM; sleep 300");
  struct Case {
    const char* tool;
    fs::path program;
    std::function<JSONValue(std::stop_token)> call;
  };
  const Case cases[] = {
      {"command", bin / "make",
       [&](std::stop_token stop) {
         return tools.runCommand(*fx.store, fx.scoped({{"command", "make"}}), stop);
       }},
      {"git status", bin / "git",
       [&](std::stop_token stop) { return tools.gitStatus(*fx.store, fx.scoped({}), stop); }},
      {"git diff", bin / "git", [&](std::stop_token stop) { return tools.gitDiff(*fx.store, fx.scoped({}), stop); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    std::stop_source stop;
    std::jthread stopper([&](std::stop_token gaveUp) {
      test::eventually([&] { return running(c.program) || gaveUp.stop_requested(); });
      stop.request_stop();
    });
    EXPECT_THROW(c.call(stop.get_token()), Cancelled);
    stopper = {};
    EXPECT_TRUE(test::eventually([&] { return !running(c.program); }));
  }
}

}  // namespace
}  // namespace bv
