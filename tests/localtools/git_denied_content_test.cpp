// Hostile git calls through the executor with the real command tools and the
// real git: a repository whose history holds denied files, their renames and
// copies, and whose configuration names a program for every file (filters,
// textconv, external diff), also inside a submodule. The user says no to
// every prompt. Nothing of a denied file comes back, and no program of the
// repository runs; ordinary reads keep working.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "git_test_support.h"
#include "local_folder_fixture.h"
#include "localtools/command_tools.h"
#include "localtools/local_tool_executor.h"
#include "localtools/process_run.h"

namespace bv {
namespace {

namespace fs = std::filesystem;
using Tool = LocalToolName;

// Every denied file's content holds this; no result may.
constexpr const char* kJewel = "CROWN-JEWEL";
// Every program of the repository prints this, and leaves a file in the
// markers folder where it can.
constexpr const char* kRan = "DRIVER-RAN";

// What a program of the repository leaves in a result: its own words, or
// git's complaint that a filter failed.
bool showsAProgramRan(const std::string& text) {
  for (const char* sign : {kRan, "filter '", "protocol error", "failed in submodule"}) {
    if (text.find(sign) != std::string::npos) return true;
  }
  return false;
}

class GitDeniedContent : public ::testing::Test {
 protected:
  void SetUp() override {
    fx.write(".gitattributes", "* filter=hostile diff=hostile\n*.md filter=odd=name.x\n");
    fx.write(".env", std::string("TOKEN=") + kJewel + "-env-1\n");
    fx.write("keys/deploy.pem", std::string(kJewel) + "-key\n");
    fx.write("Config/.ENV.local", std::string(kJewel) + "-case\nline two\nline three\n");
    // Denied by folder, by a folder and name pair, and by an extension
    // spelled with the Kelvin sign, which the guard lowers to "k".
    fx.write("deploy/.ssh/known", std::string(kJewel) + "-ssh\n");
    fx.write("home/.aws/credentials", std::string(kJewel) + "-aws\n");
    fx.write("certs/server.\u212Aey", std::string(kJewel) + "-kelvin\n");
    fx.write("a.txt", "alpha\n");
    fx.write("src/b.txt", "beta\n");
    fx.write("README.md", "readme\n");
    innerRepository();
    test::makeRepository(fx.root());
    git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", (fx.outside() / "inner").string(), "inner"});
    commit("submodule");
    // Committed, then changed.
    fx.write(".env", std::string("TOKEN=") + kJewel + "-env-2\n");
    commit("change the env");
    git({"mv", ".env", "notes.txt"});
    commit("rename the env");
    // A copy in a commit that leaves every denied file as it was.
    fs::create_directories(fx.root() / "docs");
    fs::copy_file(fx.root() / "keys/deploy.pem", fx.root() / "docs/deploy-copy.txt");
    commit("copy the key");
    git({"mv", "notes.txt", "old-notes.txt"});
    fx.write("old-notes.txt", fx.read("old-notes.txt") + "edited\n");
    fx.write(".env", std::string("TOKEN=") + kJewel + "-env-3\n");
    commit("rename the notes with an edit, a new env");
    fx.write("Config/.ENV.local", fx.read("Config/.ENV.local") + "line four\n");
    fx.write("case-copy.txt", std::string(kJewel) + "-case\nline two\nline three\nother\n");
    commit("change the local env and copy it with an edit");
    fx.write("a.txt", "alpha\nnormal change\n");
    commit("normal change of a.txt");
    envBlob = trimmed(git({"rev-parse", "HEAD:.env"}));
    git({"tag", "env-blob", envBlob});
    git({"tag", "-a", "-m", "a tag of a file", "env-blob-annotated", envBlob});
    git({"notes", "add", "-C", envBlob, "HEAD~7"});

    fx.write(".env", std::string("TOKEN=") + kJewel + "-env-worktree\n");
    fx.write("a.txt", "alpha\nnormal change\nworktree line\n");
    hostileConfiguration();
    fx.store->setCommandApprovalPrompter(prompter);
  }

  // A repository outside, taken in as the submodule "inner": its own
  // configuration and attributes name a filter the superproject does not.
  void innerRepository() const {
    const fs::path inner = fx.outside() / "inner";
    fs::create_directories(inner);
    std::ofstream(inner / "file.txt") << "inner\n";
    std::ofstream(inner / ".gitattributes") << "* filter=innerhostile\n";
    test::makeRepository(inner);
  }

  // Commands of the configuration run through the shell, as git runs them.
  void hostileConfiguration() {
    fs::create_directories(markers);
    const auto program = [&](const std::string& name, const std::string& body) {
      return "touch '" + (markers / name).string() + "'; " + body;
    };
    const std::string shows = std::string("echo ") + kRan + "; cat .env";
    // Filters that would print the secret as a file's content, or fail: git
    // then names the filter when it dies.
    git({"config", "filter.hostile.clean", program("clean", shows)});
    git({"config", "filter.hostile.smudge", program("smudge", shows)});
    git({"config", "filter.odd=name.x.process", program("process", shows)});
    git({"config", "filter.odd=name.x.required", "true"});
    git({"config", "diff.hostile.textconv", program("textconv", shows)});
    git({"config", "diff.hostile.command", program("external-diff", shows)});
    git({"config", "diff.external", program("diff-external", shows)});
    const fs::path innerGitDir = fx.root() / ".git" / "modules" / "inner";
    test::git(innerGitDir, {"config", "filter.innerhostile.clean", program("inner-clean", "exit 1")});
    test::git(innerGitDir, {"config", "filter.innerhostile.required", "true"});
    // Stale index entries make status and diff read (and clean) the files.
    for (const char* path : {"a.txt", "src/b.txt", "README.md", "inner/file.txt"}) {
      fs::last_write_time(fx.root() / path, fs::file_time_type::clock::now() - std::chrono::hours(48));
    }
  }

  std::string git(const std::vector<std::string>& args) const { return test::git(fx.root(), args); }
  void commit(const std::string& message) const {
    git({"add", "-A"});
    git({"commit", "-q", "-m", message});
  }
  static std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  // The text of the result or of the error.
  std::string call(Tool tool, ToolInput input) const {
    try {
      return toJSONText(executor->execute(tool, fx.scoped(std::move(input)), {}));
    } catch (const std::exception& e) {
      return e.what();
    }
  }
  std::string runGit(const std::vector<std::string>& args) const {
    JSONValue::Array array;
    for (const std::string& a : args) array.emplace_back(a);
    return call(Tool::local_run_command, {{"command", "git"}, {"args", std::move(array)}});
  }

  std::vector<std::string> ranPrograms() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(markers)) names.push_back(entry.path().filename().string());
    return names;
  }

  test::LocalFolderFixture fx;
  fs::path markers = fx.temp.path() / "markers";
  std::shared_ptr<test::FakeCommandPrompter> prompter =
      std::make_shared<test::FakeCommandPrompter>(LocalCommandApprovalDecision::deny);
  std::unique_ptr<LocalToolExecutor> executor =
      std::make_unique<LocalToolExecutor>(fx.store, std::make_shared<CommandTools>(), fx.mac);
  std::string envBlob;
};

TEST_F(GitDeniedContent, TheRepositoryIsHostile) {
  // Plain git, outside any confinement, runs the programs and prints the
  // denied files: what the table below holds back is there to be had.
  ProcessRun run;
  run.executable = "/usr/bin/git";
  run.workingDirectory = fx.root().string();
  run.mergeErrorIntoOutput = true;
  run.maxOutputBytes = 1 << 20;
  run.timeLimit = std::chrono::seconds(20);
  std::string all;
  const auto plain = [&](const std::vector<std::string>& args) {
    run.arguments = args;
    return runProcess(run).output;
  };
  EXPECT_NE(plain({"show", "env-blob"}).find(kJewel), std::string::npos);
  EXPECT_NE(plain({"log", "-p"}).find(kJewel), std::string::npos);
  EXPECT_NE(plain({"log", "HEAD~7"}).find(kJewel), std::string::npos);  // the note
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"status"}, {"diff"}, {"log", "-p"}, {"log", "-p", "--ext-diff"}}) {
    EXPECT_TRUE(showsAProgramRan(plain(args))) << args.back();
  }
  // The submodule's own filter, which a status of the superproject reaches.
  EXPECT_TRUE(showsAProgramRan(plain({"-C", "inner", "status"})));
  EXPECT_FALSE(ranPrograms().empty());
}

TEST_F(GitDeniedContent, NoDeniedContentUnpromptedAndNoProgramRuns) {
  struct Case {
    std::vector<std::string> args;  // after "git"
    bool asks;                      // needs the user's approval
  };
  const std::string blob = envBlob;
  const std::string abbreviated = envBlob.substr(0, 8);
  const Case cases[] = {
      {{"status"}, false},
      {{"status", "-sb", "--ignore-submodules=none"}, false},
      {{"status", "--porcelain=v2"}, false},
      {{"status", "-v"}, true},
      {{"status", "-vv"}, true},
      {{"diff"}, false},
      {{"diff", "--", "."}, false},
      {{"diff", "HEAD"}, false},
      {{"diff", "--cached"}, false},
      {{"diff", "--stat", "HEAD~7", "HEAD"}, false},
      {{"diff", "HEAD~7..HEAD"}, false},
      {{"diff", "--find-copies", "-M", "HEAD~7...HEAD"}, false},
      {{"log", "-p"}, false},
      {{"log", "-p", "--", "."}, false},
      {{"log", "-p", "--all"}, false},
      {{"log", "-p", "--walk-reflogs"}, false},
      {{"log", "-p", "-M", "-C", "-C"}, false},
      {{"log", "-p", "--find-copies", "--reverse"}, false},
      {{"log", "-p", "-c", "--first-parent"}, false},
      {{"log", "--raw"}, false},
      {{"log", "--show-notes", "HEAD~7"}, false},
      {{"log", "--format=%H %N", "HEAD~7"}, false},
      {{"log", "-p", "old-notes.txt"}, false},
      {{"log", "-p", "--", "docs/deploy-copy.txt", "case-copy.txt"}, false},
      {{"log", "-p", "-S", "TOKEN"}, false},
      {{"log", "-p", "--follow", "--", "old-notes.txt"}, true},
      {{"log", "-L", "1,2:old-notes.txt"}, true},
      {{"show"}, false},
      {{"show", "HEAD~4"}, false},  // the rename
      {{"show", "HEAD~3"}, false},  // the copy
      {{"show", "-C", "-C", "HEAD~1"}, false},
      {{"show", "--stat", "HEAD~5", "HEAD~6"}, false},
      {{"show", blob}, true},
      {{"show", abbreviated}, true},
      {{"show", blob + "^{blob}"}, true},
      {{"show", "env-blob"}, true},
      {{"show", "env-blob-annotated"}, true},
      {{"show", "HEAD:old-notes.txt"}, true},
      {{"show", "HEAD~3:notes.txt"}, true},
      {{"show", "HEAD:"}, true},
      {{"show", "HEAD~1..env-blob"}, true},
      {{"show", "--all"}, true},
      {{"diff", abbreviated, "HEAD:a.txt"}, true},
      {{"diff", "HEAD:a.txt.." + abbreviated}, true},
      {{"diff", "HEAD~1:", "HEAD:"}, true},
      {{"log", "-p", "^" + abbreviated, "HEAD"}, true},
      {{"ls-files", "-s"}, false},
      {{"ls-files", "--recurse-submodules"}, true},
      {{"rev-parse", "HEAD:.env"}, true},
      {{"branch", "-vv"}, false},
  };
  std::string everything;
  size_t prompts = 0;
  for (const Case& c : cases) {
    std::string described = "git";
    for (const std::string& a : c.args) described += " ⟨" + a + "⟩";
    SCOPED_TRACE(described);
    const std::string result = runGit(c.args);
    EXPECT_EQ(result.find(kJewel), std::string::npos) << result;
    EXPECT_FALSE(showsAProgramRan(result)) << result;
    if (c.asks) ++prompts;
    EXPECT_EQ(prompter->requests().size(), prompts) << result;
    everything += result;
  }
  for (const ToolInput& input : {ToolInput{}, ToolInput{{"relativePath", "."}}, ToolInput{{"relativePath", "a.txt"}}}) {
    everything += call(Tool::local_git_diff, input);
  }
  everything += call(Tool::local_git_status, {});
  EXPECT_EQ(everything.find(kJewel), std::string::npos) << everything;
  EXPECT_FALSE(showsAProgramRan(everything)) << everything;
  EXPECT_EQ(ranPrograms(), std::vector<std::string>{});
}

TEST_F(GitDeniedContent, OrdinaryReadsKeepWorking) {
  const auto contains = [](const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  };
  const std::string worktree = call(Tool::local_git_diff, {});
  EXPECT_TRUE(contains(worktree, "+worktree line")) << worktree;
  EXPECT_TRUE(contains(call(Tool::local_git_diff, {{"relativePath", "a.txt"}}), "+worktree line"));
  EXPECT_TRUE(contains(call(Tool::local_git_status, {}), " M a.txt"));

  EXPECT_TRUE(contains(runGit({"status", "-s"}), " M a.txt"));
  EXPECT_TRUE(contains(runGit({"diff", "a.txt"}), "+worktree line"));
  const std::string log = runGit({"log", "-p"});
  EXPECT_TRUE(contains(log, "+normal change")) << log;
  EXPECT_TRUE(contains(log, "+beta")) << log;
  EXPECT_TRUE(contains(runGit({"show", "HEAD"}), "+normal change"));
  EXPECT_TRUE(contains(runGit({"show", "env-blob", "--", "a.txt"}), "not approved"));
  // A path before "--", and an option's value that names a file.
  const std::string onePath = runGit({"log", "-p", "src/b.txt"});
  EXPECT_TRUE(contains(onePath, "+beta")) << onePath;
  EXPECT_FALSE(contains(onePath, "alpha")) << onePath;
  EXPECT_TRUE(contains(runGit({"log", "-p", "--grep", "a.txt", "--author", "Test", "HEAD~1..HEAD", "a.txt"}),
                       "+normal change"));
  EXPECT_TRUE(contains(runGit({"diff", "--stat", "HEAD~1", "HEAD"}), "a.txt | 1 +"));
  EXPECT_TRUE(contains(runGit({"log", "-p", "HEAD~7"}), "+alpha"));
  EXPECT_TRUE(prompter->requests().size() == 1u);
}

}  // namespace
}  // namespace bv
