#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "git_test_support.h"
#include "local_folder_fixture.h"
#include "localtools/command_tools.h"
#include "localtools/local_access_error.h"
#include "localtools/process_confinement.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class GitTools : public ::testing::Test {
 protected:
  JSONValue status(ToolInput input = {}) { return tools.gitStatus(*fx.store, fx.scoped(std::move(input)), {}); }
  JSONValue diff(ToolInput input = {}) { return tools.gitDiff(*fx.store, fx.scoped(std::move(input)), {}); }

  template <class Call>
  std::string error(Call call) {
    try {
      const JSONValue result = call();
      ADD_FAILURE() << "expected a failure, got " << toJSONText(result);
    } catch (const LocalAccessError& e) {
      return e.what();
    }
    return {};
  }

  // git stands in as a script that prints what the test asks for.
  void fakeGit(const std::string& body) {
    settings.gitExecutable = (fx.temp.path() / "bin" / "git").string();
    test::writeScript(settings.gitExecutable, body);
    tools = CommandTools(settings);
  }

  static std::string output(const JSONValue& result) { return *result.member("output")->ifString(); }

  test::LocalFolderFixture fx;
  CommandToolSettings settings;
  CommandTools tools{settings};
};

TEST_F(GitTools, StatusAndDiffOfARepository) {
  fx.write("a.txt", "one\n");
  fx.write("src/b.txt", "two\n");
  test::makeRepository(fx.root());
  fx.write("a.txt", "one\nmore\n");
  fx.write("src/b.txt", "two\nmore\n");
  fx.write("new.txt", "");
  fx.symlink("self", fx.root());

  EXPECT_EQ(status(), JSONValue(JSONValue::Object{{"scopeId", fx.scopeId()},
                                                  {"output", "## main\n M a.txt\n M src/b.txt\n?? new.txt\n?? self\n"},
                                                  {"truncated", false},
                                                  {"redactedCount", 0.0}}));

  const JSONValue whole = diff();
  EXPECT_TRUE(whole.member("path")->isNull());
  EXPECT_NE(output(whole).find("+more"), std::string::npos);
  EXPECT_NE(output(whole).find("src/b.txt"), std::string::npos);

  const JSONValue one = diff({{"relativePath", " src/b.txt "}});
  EXPECT_EQ(*one.member("path"), JSONValue("src/b.txt"));
  EXPECT_EQ(output(one).find("a.txt"), std::string::npos);
  EXPECT_NE(output(one).find("+more"), std::string::npos);

  // Blank, ".", a link to the root and a value that is no string all mean the whole tree.
  for (const JSONValue& path : {JSONValue("  "), JSONValue("."), JSONValue("self"), JSONValue(3.0), JSONValue(true)}) {
    SCOPED_TRACE(toJSONText(path));
    const JSONValue result = diff({{"relativePath", path}});
    EXPECT_TRUE(result.member("path")->isNull());
    EXPECT_EQ(output(result), output(whole));
  }
}

TEST_F(GitTools, OutputIsRedacted) {
  test::makeRepository(fx.root());
  fx.write("AKIAABCDEFGHIJKLMNOP.txt", "");
  const JSONValue result = status();
  EXPECT_EQ(output(result), "## main\n?? [REDACTED:aws_key].txt\n");
  EXPECT_EQ(*result.member("redactedCount"), JSONValue(1.0));
}

TEST_F(GitTools, Failures) {
  EXPECT_EQ(error([&] { return tools.gitStatus(*fx.store, {}, {}); }),
            "Invalid local path: Missing required parameter: scopeId");
  EXPECT_EQ(error([&] {
              return tools.gitDiff(*fx.store, {{"scopeId", "  "}}, {});
            }),
            "Invalid local path: Missing required parameter: scopeId");
  EXPECT_EQ(
      error([&] {
        return tools.gitStatus(*fx.store, {{"scopeId", "nope"}}, {});
      }),
      "No approved local folder matches “nope”. Approve it in Brivanta Settings (Ctrl+,) → Approved Local Folders.");
  EXPECT_EQ(error([&] {
              return diff({{"relativePath", "../x"}});
            }),
            "Path “../x” escapes the approved folder boundary.");
  EXPECT_EQ(error([&] { return diff({{"relativePath", ".env"}}); }), "Access to sensitive file “.env” is blocked.");
  // git words the end of its search by where it stopped: a temporary folder
  // on a file system of its own (a tmpfs /tmp) ends it at the mount point.
  EXPECT_THAT(error([&] { return status(); }),
              ::testing::StartsWith("git failed: fatal: not a git repository (or any "));

  settings.gitExecutable = "/nonexistent/git";
  tools = CommandTools(settings);
  EXPECT_EQ(error([&] { return status(); }), "Failed to launch git: No such file or directory");
}

TEST_F(GitTools, ExitStatusAndStandardError) {
  struct Case {
    std::string script;
    std::string error;
  };
  const Case cases[] = {
      {"echo out; exit 1", "git failed: "},
      {"printf '  fatal: bad thing \\n\\n' >&2; exit 128", "git failed: fatal: bad thing"},
      {"printf 'bad \\377 bytes' >&2; exit 3", "git failed: exit 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    fakeGit(c.script);
    EXPECT_EQ(error([&] { return status(); }), c.error);
  }
}

TEST_F(GitTools, OutputCapAndBrokenCharacterAtTheCut) {
  struct Case {
    std::string script;
    size_t bytes;
    bool truncated;
    std::string tail;
  };
  const Case cases[] = {
      {"head -c 24576 /dev/zero | tr '\\0' a", 24576, false, "a"},
      {"head -c 24577 /dev/zero | tr '\\0' a", 24576, true, "a"},
      {"head -c 1000000 /dev/zero | tr '\\0' a", 24576, true, "a"},
      // The cut falls inside "é": its first byte becomes U+FFFD.
      {"head -c 24575 /dev/zero | tr '\\0' a; printf '\\303\\251'", 24575 + 3, true, "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    fakeGit(c.script);
    const JSONValue result = status();
    EXPECT_EQ(output(result).size(), c.bytes);
    EXPECT_TRUE(output(result).ends_with(c.tail));
    EXPECT_EQ(*result.member("truncated"), JSONValue(c.truncated));
  }
}

TEST_F(GitTools, TimeOut) {
  settings.gitTimeLimit = 1s;
  fakeGit("trap '' TERM; sleep 30");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(error([&] { return status(); }), "git timed out after 1s");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

// Both tools run with the hardened arguments: a repository's configuration
// cannot start a program through them.
TEST_F(GitTools, HostileRepositoryConfigurationRunsNothing) {
  fx.write("a.txt", "one\n");
  test::makeRepository(fx.root());
  fx.write("a.txt", "two\n");
  const fs::path marker = fx.outside() / "marker";
  const fs::path hook = fx.temp.path() / "fsmonitor-hook";
  test::writeScript(hook, "touch '" + marker.string() + "'");
  test::git(fx.root(), {"config", "core.fsmonitor", hook.string()});
  test::git(fx.root(), {"config", "diff.external", hook.string()});

  // The configuration is live: plain git runs the hook.
  test::git(fx.root(), {"status"});
  ASSERT_TRUE(fs::exists(marker));
  fs::remove(marker);

  status();
  const JSONValue result = diff();
  EXPECT_NE(output(result).find("+two"), std::string::npos);
  EXPECT_FALSE(fs::exists(marker));
}

// A ".git" file can point git at a repository outside the folder; confined,
// git cannot read it and nothing of it comes back.
TEST_F(GitTools, RepositoryOutsideTheFolderStaysUnread) {
  if (landlockABI() == 0) GTEST_SKIP() << "the kernel offers no Landlock; git follows the .git file";
  const fs::path elsewhere = fx.outside() / "repo";
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "outside-secret.txt") << "secret\n";
  test::makeRepository(elsewhere);
  fx.write(".git", "gitdir: " + (elsewhere / ".git").string() + "\n");

  const std::string text = error([&] { return status(); });
  EXPECT_TRUE(text.starts_with("git failed: ")) << text;
  EXPECT_EQ(text.find("outside-secret"), std::string::npos);
  EXPECT_TRUE(error([&] { return diff(); }).starts_with("git failed: "));
}

// Confined, git cannot read the home folder, where the user's configuration
// and the files it includes live; it runs without them instead of failing.
TEST_F(GitTools, UserConfigurationInTheClosedHomeFolderDoesNotStopGit) {
  if (landlockABI() == 0) GTEST_SKIP() << "the kernel offers no Landlock";
  test::makeRepository(fx.root());
  const fs::path home = fx.temp.path() / "home";
  fs::create_directories(home);
  std::ofstream(home / ".gitconfig") << "[include]\n\tpath = ~/.gitconfig.local\n[core]\n\texcludesFile = ~/.ignore\n";
  std::ofstream(home / ".gitconfig.local") << "[user]\n\tname = Someone\n";
  std::ofstream(home / ".ignore") << "*.log\n";
  const char* saved = std::getenv("HOME");
  const std::string savedHome = saved ? saved : "";
  ::setenv("HOME", home.c_str(), 1);
  const std::string result = output(status());
  if (saved)
    ::setenv("HOME", savedHome.c_str(), 1);
  else
    ::unsetenv("HOME");
  EXPECT_EQ(result, "## main\n");
}

// The diff's path is one exact file: a name with wildcards does not widen it
// to a tracked sensitive file.
TEST_F(GitTools, DiffPathIsLiteral) {
  fx.write(".env", "TOKEN=one\n");
  fx.write("notes.txt", "a\n");
  test::makeRepository(fx.root());
  fx.write(".env", "TOKEN=two\n");
  fx.write("notes.txt", "b\n");
  const JSONValue result = diff({{"relativePath", "*"}});
  EXPECT_EQ(*result.member("path"), JSONValue("*"));
  EXPECT_EQ(output(result), "");
}

}  // namespace
}  // namespace bv
