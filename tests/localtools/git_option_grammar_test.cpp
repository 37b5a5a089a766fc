#include "localtools/git_option_grammar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "git_test_support.h"
#include "local_folder_fixture.h"
#include "localtools/git_run.h"

namespace bv {
namespace {

struct Case {
  std::vector<std::string> args;  // after "git"
  bool readOnly;
};

std::string describe(const std::vector<std::string>& args) {
  std::string text = "git";
  for (const std::string& a : args) text += " ⟨" + a + "⟩";
  return text;
}

class GitGrammar : public ::testing::Test {
 protected:
  void SetUp() override {
    fx.write("src/a.txt", "a\n");
    fx.write("HEAD~1", "a file named like a revision\n");
    fx.write(".env", "TOKEN=1\n");
    fx.writeOutside("x", "outside\n");
    fx.symlink("out", fx.outside() / "x");
    test::makeRepository(fx.root());
    test::git(fx.root(), {"commit", "-q", "--allow-empty", "-m", "second"});
    root = fx.root().string();
  }
  void expectAll(const std::vector<Case>& cases) const {
    for (const Case& c : cases) {
      EXPECT_EQ(validateGitInvocation(c.args, root, root), c.readOnly) << describe(c.args);
    }
  }
  test::LocalFolderFixture fx;
  std::string root;
};

TEST_F(GitGrammar, SubCommandsAndTheirOptions) {
  expectAll({
      {{}, false},
      {{"status"}, true},
      {{"diff"}, true},
      {{"log"}, true},
      {{"show"}, true},
      {{"branch"}, true},
      {{"rev-parse"}, true},
      {{"ls-files"}, true},
      {{"Diff"}, false},
      {{"-C", "other", "status"}, false},
      {{"--no-pager", "log"}, false},
      {{"-c", "core.pager=sh", "log"}, false},
      {{"config", "--list"}, false},
      {{"status", "-sb"}, true},
      {{"status", "--porcelain=v2", "--branch"}, true},
      {{"status", "-uno"}, false},
      {{"status", "-v"}, false},  // its diff takes no pathspec
      {{"status", "-svv"}, false},
      {{"status", "--untracked-files=no"}, true},
      {{"status", "src"}, true},
      {{"status", "--", "src"}, true},
      {{"status", "--", "../x"}, false},
      {{"status", ".env"}, false},
      {{"diff", "--stat=120", "HEAD~2"}, true},
      {{"diff", "--stat=120", "HEAD~1"}, true},  // exists: a path, and it passes the path check
      {{"diff", "out"}, false},                  // exists: a link out of the folder
      {{"diff", "--output=x"}, false},
      {{"diff", "--no-index", "a", "b"}, false},
      {{"diff", "--ext-diff"}, false},
      {{"log", "-p", "-5"}, true},
      {{"log", "-n", "5"}, false},
      {{"log", "--author", "Ann"}, true},
      {{"log", "--show-signature"}, false},
      {{"log", "--follow", "--", "src/a.txt"}, false},  // follows the file into its renames
      {{"log", "--all", "-p"}, true},
      {{"show", "--all"}, false},  // shows what every ref names
      {{"diff", "--all"}, false},
      {{"log", "--grep", "src/a.txt"}, true},  // a value, neither path nor revision
      {{"log", "-S", ".env"}, false},          // values are judged as operands too
      {{"log", "-pS", "needle"}, true},
      {{"diff", "/etc/hosts"}, false},
      {{"diff", "../x"}, false},
      {{"diff", "a\\b"}, false},
      {{"diff", "--", "../x"}, false},
      {{"diff", "--", "src/a.txt"}, true},
      {{"branch", "-a"}, true},
      {{"branch", "--list", "feat*"}, true},
      {{"branch", "-l", "feat"}, true},
      {{"branch", "newname"}, false},
      {{"branch", "--contains"}, false},
      {{"branch", "--contains", "HEAD"}, true},
      {{"branch", "-D", "x"}, false},
      {{"branch", "--format=%(refname) %(raw)"}, false},  // the object itself
      {{"branch", "--format", "%(raw:size)"}, false},
      {{"branch", "--format", "%(refname)"}, true},
      {{"branch", "--"}, false},
      {{"rev-parse", "--show-toplevel", "HEAD"}, true},
      {{"rev-parse", "--resolve-git-dir", "x"}, false},
      {{"rev-parse", "/abs"}, false},
      {{"ls-files", "-z", "--others"}, true},
      {{"ls-files", "~/x"}, false},
      {{"ls-files", "--", "*.txt"}, true},
      {{"ls-files", "--recurse-submodules"}, false},
      {{"ls-files", "--rec"}, false},
  });
}

// Revisions, pathspecs and pattern files that would read a sensitive file or
// a place outside the folder.
TEST_F(GitGrammar, RefusesSensitiveRevisionsPathspecsAndPatternFiles) {
  expectAll({
      {{"show", "HEAD:.env"}, false},
      {{"show", "HEAD:config/.ENV"}, false},
      {{"show", ":.env"}, false},
      {{"show", ":0:.env"}, false},
      {{"show", "HEAD~3:keys/server.pem"}, false},
      {{"show", "HEAD:.git/config"}, false},
      {{"show", "HEAD:../other/file"}, false},
      {{"show", "HEAD:/abs"}, false},
      {{"show", "HEAD:src/a.txt"}, false},  // a file's content, even of a file allowed
      {{"show", "HEAD:"}, false},           // a folder
      {{"show", "HEAD^"}, true},
      {{"log", "-L", "1,5:.env"}, false},
      {{"log", "-L", ":main:.env"}, false},
      {{"log", "-L", "1,5:src/a.txt"}, false},  // follows lines into renamed files
      {{"log", "-L1,5:.env"}, false},
      {{"rev-parse", "HEAD:.env"}, false},
      {{"rev-parse", "HEAD:src/a.txt"}, true},
      {{"log", "-p", "*.env"}, false},
      {{"log", "-p", "--", "*.env"}, false},
      {{"log", "-p", "--", ".e?v"}, false},
      {{"log", "-p", "--", "[.]env"}, false},
      {{"diff", "--", ":(top)"}, false},
      {{"diff", ":(glob)**"}, false},
      {{"diff", "--", ":!src"}, false},
      {{"diff", "--", ":^src"}, false},
      {{"show", ":/fix"}, false},
      {{"ls-files", "-X", ".env"}, false},
      {{"ls-files", "-oX.env"}, false},
      {{"ls-files", "--exclude-from=/etc/passwd"}, false},
      {{"ls-files", "--exclude-fr=/etc/passwd"}, false},
      {{"ls-files", "--exclude-per-directory=.env"}, false},
      {{"ls-files", "--exclude-standard", "--others"}, true},
      {{"ls-files", "--exclude=*.o"}, true},
      {{"ls-files", "--", ":(top)"}, false},
  });
}

TEST(HardenedGitArguments, ConfigurationFirstAndDiffOptionsAfterTheSubCommand) {
  const std::vector<std::string> config = {
      "-c", "core.fsmonitor=false",    "-c", "core.pager=cat",
      "-c", "color.ui=false",          "-c", "core.hooksPath=/dev/null",
      "-c", "log.showSignature=false", "-c", "gpg.program=",
      "-c", "gpg.ssh.program=",        "-c", "gpg.x509.program=",
      "-c", "diff.submodule=short",    "-c", "status.submoduleSummary=false",
  };
  auto with = [&](std::vector<std::string> tail) {
    std::vector<std::string> all = config;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  };
  EXPECT_EQ(hardenedGitArguments({}), config);
  EXPECT_EQ(hardenedGitArguments({"log", "--stat", "-5"}),
            with({"log", "--no-ext-diff", "--no-textconv", "--stat", "-5"}));
  EXPECT_EQ(hardenedGitArguments({"show"}), with({"show", "--no-ext-diff", "--no-textconv"}));
  EXPECT_EQ(hardenedGitArguments({"status", "-sb"}), with({"status", "-sb"}));
  EXPECT_EQ(hardenedGitArguments({"Diff", "x"}), with({"Diff", "x"}));
}

}  // namespace
}  // namespace bv
