/*
 * Tests validateCommandPath and isReadOnlyInvocation, which decide whether a path operand, or a
 * whole command with its arguments, only reads inside an approved folder. The fixture builds a
 * folder with ordinary, oddly named and sensitive files, plus links leading out of it or onto a
 * sensitive file. readOnly passes that folder as both the approved root and the working directory.
 * Path cases compare the exact error text, rebuilt from the exception's kind and payload.
 * Invocation cases pair a command and its arguments with whether it must be accepted, and print
 * the invocation on failure.
 */
#include "localtools/readonly_command_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "local_folder_fixture.h"
#include "localtools/local_access_error.h"

namespace bv {
namespace {

// A folder with ordinary files, sensitive ones, and links that lead out of
// it or onto a sensitive file.
class ReadOnlyCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    fx.write("README.md", "hello\n");
    fx.write("src/app.ts", "code\n");
    fx.write("-weird-name", "odd\n");
    fx.write(".env", "TOKEN=1\n");
    fx.write("keys/server.pem", "key\n");
    fx.writeOutside("secret.txt", "secret\n");
    fx.symlink("link-out", fx.outside() / "secret.txt");
    fx.symlink("link-env", fx.root() / ".env");
    fx.symlink("link-in", fx.root() / "README.md");
    // White space is part of a name: the trimmed name is harmless, the real one not.
    fx.symlink("notes ", fx.root() / ".env");
    // The tab-led link leads outside instead, so the two white-space names fail with different
    // errors.
    fx.symlink("\tnotes", fx.outside() / "secret.txt");
    root = fx.root().string();
  }

  bool readOnly(const std::string& command, const std::vector<std::string>& args) const {
    // The root comes first, then the working directory that relative operands resolve from; the
    // path test's last checks show the two may differ.
    return isReadOnlyInvocation(command, args, root, root);
  }

  test::LocalFolderFixture fx;
  std::string root;
};

struct Invocation {
  std::string command;
  std::vector<std::string> args;
  bool readOnly;
};

std::string describe(const Invocation& c) {
  std::string text = c.command;
  // Each argument is wrapped in ⟨⟩ so empty, space-padded and NUL-bearing arguments stay visible
  // in a failure message.
  for (const std::string& a : c.args) text += " ⟨" + a + "⟩";
  return text;
}

TEST_F(ReadOnlyCheck, PathCheckTextsAndOutcomes) {
  struct Case {
    std::string operand;
    std::string error;  // empty: passes
  };
  const std::string outsideTheFolder = " escapes the approved folder boundary.";
  // An empty or blank operand gets its own text. A home-relative name, a backslash, a NUL byte, an
  // absolute path outside, or a ".." step is reported as escaping, even where the step ends back
  // inside, as src/../README.md does. A link is judged by what it resolves to. A name that does
  // not exist yet passes.
  const Case cases[] = {
      {"", "Invalid local path: Command path operands must name a file or directory inside the approved folder."},
      {" - ", "Invalid local path: Command path operands must name a file or directory inside the approved folder."},
      {"~/notes", "Path “~/notes”" + outsideTheFolder},
      {"a\\b", "Path “a\\b”" + outsideTheFolder},
      {std::string("a\0b", 3), "Path “" + std::string("a\0b", 3) + "”" + outsideTheFolder},
      {"../outside/secret.txt", "Path “../outside/secret.txt”" + outsideTheFolder},
      {"src/../README.md", "Path “src/../README.md”" + outsideTheFolder},
      {"/etc/passwd", "Path “/etc/passwd”" + outsideTheFolder},
      {" link-out", "Path “ link-out”" + outsideTheFolder},
      {".env", "Access to sensitive file “.env” is blocked."},
      {"KEYS/../x", "Path “KEYS/../x”" + outsideTheFolder},
      {"keys/server.pem", "Access to sensitive file “keys/server.pem” is blocked."},
      // The name is harmless, what it leads to is not: the resolved name is reported.
      {"link-env", "Access to sensitive file “.env” is blocked."},
      {"  src  ", ""},
      {"link-in", ""},
      {"notes ", "Access to sensitive file “.env” is blocked."},
      {"\tnotes", "Path “\tnotes”" + outsideTheFolder},
      {"not/yet/there.txt", ""},
      {".", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operand);
    try {
      validateCommandPath(c.operand, root, root);
      EXPECT_EQ(c.error, "");
    } catch (const LocalAccessError& e) {
      EXPECT_EQ(describe(e.kind(), e.payload()), c.error);  // what() stops at a NUL
    }
  }
  // An absolute path below the root passes. With the working directory set to src, "app.ts"
  // resolves from there, while "../../outside" climbs out past the root.
  EXPECT_NO_THROW(validateCommandPath(root + "/src", root, root));
  EXPECT_NO_THROW(validateCommandPath("app.ts", root, root + "/src"));
  EXPECT_THROW(validateCommandPath("../../outside", root, root + "/src"), LocalAccessError);
}

TEST_F(ReadOnlyCheck, SimpleFindAndTreeGrammars) {
  // Each command has a grammar of its own, and command names match exactly, so "Ls" and an
  // unlisted command such as whoami are refused. pwd takes no options. find needs a start path and
  // refuses -delete (even after "!"), -L, -newermt, a -path naming somewhere outside, and
  // file-writing actions such as -fprint0. tree refuses -o and --output. cat refuses "-" as well
  // as sensitive files and links leading out or onto one.
  const Invocation cases[] = {
      {"pwd", {}, true},
      {"pwd", {"-L"}, false},
      {"ls", {"-la"}, true},
      {"ls", {"-la", "src"}, true},
      {"ls", {"-R"}, true},
      {"ls", {"/"}, false},
      {"ls", {"../x"}, false},
      {"wc", {"-l"}, true},
      {"head", {"-n", "5", "README.md"}, true},
      {"cat", {"--", "-weird-name"}, true},
      {"cat", {root + "/src/app.ts"}, true},
      {"cat", {".env"}, false},
      {"cat", {"~/notes"}, false},
      {"cat", {"-"}, false},
      {"cat", {"link-out"}, false},
      {"cat", {"link-env"}, false},
      {"tail", {"-f", "keys/server.pem"}, false},
      {"find", {".", "-name", "x"}, true},
      {"find", {".", "-name", "x", "-delete"}, false},
      {"find", {".", "!", "-name", "x", "-delete"}, false},
      {"find", {"-L", ".", "-name", "x"}, false},
      {"find", {}, false},
      {"find", {".", "-newermt", "2024-01-01"}, false},
      {"find", {".", "-path", "/etc/x"}, false},
      {"find", {".", "-fprint0", "out"}, false},
      {"tree", {}, true},
      {"tree", {"-L", "2", "src"}, true},
      {"tree", {"-o", "out.txt"}, false},
      {"tree", {"--output=out.txt"}, false},
      {"tree", {"output"}, false},
      {"tree", {"-a", "src"}, true},
      {"whoami", {}, false},
      {"Ls", {}, false},
  };
  for (const Invocation& c : cases) {
    EXPECT_EQ(readOnly(c.command, c.args), c.readOnly) << describe(c);
  }
}

// Forms the plain grammars let through that would read a file by another
// route, walk out of the folder along links, or write.
TEST_F(ReadOnlyCheck, RefusesIndirectReadsLinkWalksAndWrites) {
  // Long options are refused in abbreviated and "=value" forms too (--f=names, --rec,
  // --files0=names), and short options inside a cluster (-RL, -ao, -Lo, -dH). For ls, -R or -L
  // alone is accepted, but the two together are refused. After "--" the same text is only a file
  // name and passes.
  const Invocation cases[] = {
      {"wc", {"--files0-from=names"}, false},
      {"wc", {"--files0-from", "names"}, false},
      {"wc", {"--files0=names"}, false},
      {"wc", {"--f=names"}, false},
      {"wc", {"-l", "--", "--files0-from=names"}, true},  // a file of that name
      {"ls", {"-RL"}, false},
      {"ls", {"-R", "-L", "src"}, false},
      {"ls", {"--recursive", "--dereference"}, false},
      {"ls", {"--rec", "-L"}, false},
      {"ls", {"-L"}, true},
      {"find", {".", "-follow"}, false},
      {"find", {".", "-files0-from", "names"}, false},
      {"tree", {"-ao", "out.txt"}, false},
      {"tree", {"-Lo", "1", "out.txt"}, false},
      {"tree", {"-R"}, false},
      {"tree", {"-L", "2", "-R"}, false},
      {"tree", {"-H", "base"}, false},
      {"tree", {"-dH", "base"}, false},
      {"tree", {"-l"}, false},
      {"tree", {"--gitfile=names"}, false},
      {"tree", {"--infofile", "names"}, false},
      {"tree", {"--info"}, false},
      {"tree", {"--hintro=x"}, false},
      {"tree", {"--houtro", "x"}, false},
      {"tree", {"--gitignore"}, true},
      // The program sees "--" and then a path the options check never saw.
      {"cat", {std::string("--\0", 3), "-x/../.env"}, false},
  };
  for (const Invocation& c : cases) {
    EXPECT_EQ(readOnly(c.command, c.args), c.readOnly) << describe(c);
  }
}

}  // namespace
}  // namespace bv
