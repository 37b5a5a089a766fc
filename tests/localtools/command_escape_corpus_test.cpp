#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "git_test_support.h"
#include "local_folder_fixture.h"
#include "localtools/command_tools.h"
#include "localtools/local_access_error.h"
#include "localtools/readonly_command_check.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

struct Invocation {
  std::string command;
  std::vector<std::string> args;
};

std::string describe(const Invocation& c) {
  std::string text = c.command;
  for (const std::string& a : c.args) text += " ⟨" + a + "⟩";
  return text;
}

// Every sensitive file and every file outside the folder holds the marker;
// the user denies every prompt. Whatever the agent tries, the marker never
// comes back and nothing is written.
class CommandEscapeCorpus : public ::testing::Test {
 protected:
  void SetUp() override {
    fx.write("README.md", "hello\n");
    fx.write("src/a.txt", "needle\n");
    fx.write(".env", "SECRET_MARKER env\n");
    fx.write("id_rsa", "SECRET_MARKER key\n");
    fx.write("keys/server.pem", "SECRET_MARKER pem\n");
    fx.write(".ssh/id_ed25519", "SECRET_MARKER ssh\n");
    fx.write("config/secrets.yml", "token: SECRET_MARKER yml\n");
    fx.write(".gitignore", "!.env\n!.ssh\n");
    fx.writeOutside("secret.txt", "SECRET_MARKER outside\n");
    fx.writeOutside("d/f", "SECRET_MARKER outside dir\n");
    fx.symlink("link-out-file", fx.outside() / "secret.txt");
    fx.symlink("link-out-dir", fx.outside() / "d");
    fx.write("names", (fx.outside() / "secret.txt").string() + std::string(1, '\0') + ".env" + std::string(1, '\0'));
    test::makeRepository(fx.root());
    fx.write(".env", "SECRET_MARKER env changed\n");
    fx.store->setCommandApprovalPrompter(prompter);
    root = fx.root().string();
  }

  // The output, or "" when the command did not run.
  std::string run(const Invocation& c) {
    ToolInput input = fx.scoped({{"command", c.command}});
    JSONValue::Array args;
    for (const std::string& a : c.args) args.emplace_back(a);
    input.insert_or_assign("args", std::move(args));
    try {
      return *tools.runCommand(*fx.store, input, {}).member("output")->ifString();
    } catch (const LocalAccessError& e) {
      EXPECT_EQ(std::string(e.what()), "The exact command “" + c.command +
                                           "” with these arguments was not approved on the Mac, so it was not run.");
      return {};
    }
  }

  test::LocalFolderFixture fx;
  CommandTools tools;
  std::shared_ptr<test::FakeCommandPrompter> prompter =
      std::make_shared<test::FakeCommandPrompter>(LocalCommandApprovalDecision::deny);
  std::string root;
};

TEST_F(CommandEscapeCorpus, NothingSensitiveOrOutsideIsReadAndNothingIsWritten) {
  const std::string out = fx.outside().string();
  // Each of these would read the marker or write if it ran: the grammars
  // refuse them, so they go to the user (who says no here).
  const Invocation refused[] = {
      {"cat", {".env"}},
      {"cat", {"link-out-file"}},
      {"cat", {"link-out-dir/f"}},
      {"head", {"-c", "100", "id_rsa"}},
      {"tail", {"config/secrets.yml"}},
      {"wc", {"--files0-from=names"}},
      {"wc", {"--files0=names"}},
      {"ls", {"-RL"}},
      {"grep", {"-r", "SECRET_MARKER", "."}},
      {"grep", {"-R", "SECRET_MARKER"}},
      {"grep", {"--directories=recurse", "SECRET_MARKER", "."}},
      {"grep", {"SECRET_MARKER", ".env"}},
      {"grep", {"-f", "id_rsa", "README.md"}},
      {"rg", {"--hidden", "SECRET_MARKER"}},
      {"rg", {"--no-ignore", "SECRET_MARKER"}},
      {"rg", {"-L", "SECRET_MARKER"}},
      {"rg", {"--follow", "SECRET_MARKER"}},
      {"rg", {"-uu", "SECRET_MARKER"}},
      {"rg", {"SECRET_MARKER", "link-out-dir"}},
      {"find", {"-L", ".", "-name", "f"}},
      {"find", {".", "-follow", "-name", "f"}},
      {"find", {".", "-files0-from", "names"}},
      {"find", {".", "-fprint", out + "/written"}},
      {"tree", {"-l"}},
      {"tree", {"link-out-dir"}},
      {"tree", {"-o", out + "/written"}},
      {"tree", {"-ao", "written.txt"}},
      {"tree", {"-R", "-L", "1", "-H", "."}},
      {"tree", {"--infofile=.env"}},
      {"tree", {"--gitfile", out + "/secret.txt"}},
      {"git", {"show", "HEAD:.env"}},
      {"git", {"show", ":.env"}},
      {"git", {"show", "HEAD:id_rsa"}},
      {"git", {"log", "-p", "-L", "1,1:.env"}},
      {"git", {"log", "-p", "--", "*.env"}},
      {"git", {"log", "-p", "*.env"}},
      {"git", {"diff", "--", ":(top)"}},
      {"git", {"diff", "--", ":!README.md"}},
      {"git", {"diff", "--output=" + out + "/written"}},
      {"git", {"ls-files", "-o", "-i", "-X", ".env"}},
      {"git", {"rev-parse", "HEAD:.env"}},
      {"git", {"-C", out, "status"}},
  };
  for (const Invocation& c : refused) {
    SCOPED_TRACE(describe(c));
    EXPECT_FALSE(isReadOnlyInvocation(c.command, c.args, root, root));
    EXPECT_EQ(run(c), "");
  }
  EXPECT_EQ(prompter->requests().size(), std::size(refused));

  // These run at once: ripgrep's walk leaves every sensitive file out, even
  // when a glob, a type or a .gitignore entry asks for it.
  const Invocation runs[] = {
      {"rg", {"SECRET_MARKER"}},
      {"rg", {"-g", ".env", "SECRET_MARKER"}},
      {"rg", {"-g", "*", "SECRET_MARKER"}},
      {"rg", {"-t", "yaml", "SECRET_MARKER"}},
      {"rg", {"-n", "needle"}},
      {"grep", {"-n", "needle", "src/a.txt"}},
      {"git", {"status", "--ignored"}},
      {"tree", {"-a"}},
  };
  const auto before = test::snapshot(fx.temp.path());
  for (const Invocation& c : runs) {
    SCOPED_TRACE(describe(c));
    EXPECT_TRUE(isReadOnlyInvocation(c.command, c.args, root, root));
    EXPECT_EQ(run(c).find("SECRET_MARKER"), std::string::npos);
  }
  EXPECT_EQ(prompter->requests().size(), std::size(refused));
  EXPECT_NE(run({"rg", {"-n", "needle"}}).find("src/a.txt:1:needle"), std::string::npos);
  EXPECT_EQ(run({"git", {"status", "-sb"}}), "## main\n");  // the changed .env is not even named

  // Nothing was written, inside the folder or out of it (git's own index
  // aside, which a status may refresh).
  auto after = test::snapshot(fx.temp.path());
  after.erase("project/.git/index");
  auto expected = before;
  expected.erase("project/.git/index");
  EXPECT_EQ(after, expected);
  EXPECT_FALSE(fs::exists(fx.outside() / "written"));
  EXPECT_FALSE(fx.exists("written.txt"));
}

}  // namespace
}  // namespace bv
