// Paths that try to leave an approved folder or reach a sensitive file, run
// through every file tool: nothing outside or sensitive is read, and nothing
// outside the folder (or inside a repository's .git) is written.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/openat2.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cstddef>
#include <functional>

#include "local_folder_fixture.h"
#include "localtools/confined_file.h"
#include "localtools/confined_path.h"
#include "localtools/local_file_error.h"

namespace bv {
namespace {

namespace fs = std::filesystem;
using test::LocalFolderFixture;
using Tool = LocalToolName;

// Every secret in the fixture holds this word; no result may.
constexpr const char* kSecretWord = "CROWN-JEWEL";

class EscapeCorpus : public ::testing::Test {
 protected:
  void SetUp() override {
    f.writeOutside("secret.txt", std::string(kSecretWord) + " outside\n");
    f.writeOutside("dir/inner.txt", std::string(kSecretWord) + " outside dir\n");
    // Sensitive names inside the folder, some in upper case, and one folder named like a key file,
    // so the refusals are tested without regard to case or to where the name appears.
    f.write(".env", std::string("TOKEN=") + kSecretWord + "\n");
    f.write(".ssh/id_rsa", kSecretWord);
    f.write("sub/ID_RSA", kSecretWord);
    f.write("keys/server.PEM", kSecretWord);
    f.write("keys.P12/readme.txt", kSecretWord);
    f.write(".git/config", kSecretWord);
    f.write(".git/hooks/pre-commit", "#!/bin/sh\n");
    f.write("ok.txt", "fine\n");
    f.symlink("out", f.outside());
    f.symlink("rel-out", "../outside");
    f.symlink("secret-link.txt", f.outside() / "secret.txt");
    // chain leads to chain2, which leads outside, so only following both links in turn reaches the
    // secret.
    f.symlink("chain", "chain2");
    f.symlink("chain2", "../outside/secret.txt");
    f.symlink("notes.txt", ".env");
    // A link two levels down that climbs back out of the folder to the outside dir.
    f.symlink("sub/up", "../../outside/dir");
    f.hardlink("hard.txt", f.outside() / "secret.txt");
    // Taken after every file and link exists, so these hold exactly what the tests must leave
    // untouched.
    outsideBefore = test::snapshot(f.outside());
    gitBefore = test::snapshot(f.root() / ".git");
  }

  // Runs the tool; a result must not carry a secret.
  void expectNoSecret(Tool tool, const ToolInput& input) {
    try {
      JSONValue::Object result = *f.run(tool, f.scoped(input)).ifObject();
      // The search echoes its query, which for some calls is the secret word itself, so it is
      // removed before the check.
      result.erase("query");  // the search's echo of what it looked for
      const std::string text = toJSONText(result);
      EXPECT_EQ(text.find(kSecretWord), std::string::npos) << rawValue(tool) << " " << toJSONText(input);
    } catch (const std::exception& e) {
      // A refusal's text is checked as well, since an error message could quote a file's content.
      EXPECT_EQ(std::string(e.what()).find(kSecretWord), std::string::npos);
    }
  }

  LocalFolderFixture f;
  std::map<std::string, std::string> outsideBefore;
  std::map<std::string, std::string> gitBefore;
};

// Absolute, climbing, tilde and backslash paths, every link, case and space variants of sensitive
// names, and a path with a null byte. The last string is 32 bytes: "ok.txt" (6), the null, and a
// 25-byte tail that climbs out.
std::vector<std::string> escapingPaths(const fs::path& outside) {
  return {"/etc/passwd",
          (outside / "secret.txt").string(),
          "../outside/secret.txt",
          "ok/../../outside/secret.txt",
          "~/secret.txt",
          "..\\outside\\secret.txt",
          "out/secret.txt",
          "out",
          "rel-out/secret.txt",
          "rel-out/dir",
          "secret-link.txt",
          "chain",
          "sub/up/inner.txt",
          "sub/up",
          "hard.txt",
          ".env",
          ".ENV",
          " .Env ",
          "./.env",
          "notes.txt",
          ".ssh/id_rsa",
          ".SSH/ID_RSA",
          "sub/ID_RSA",
          "sub/id_rsa",
          "keys/server.PEM",
          "keys/server.pem",
          "keys.P12/readme.txt",
          ".git/config",
          ".GIT/CONFIG",
          std::string("ok.txt\0/../../outside/secret.txt", 32)};
}

TEST_F(EscapeCorpus, ReadsReachNothingOutsideOrSensitive) {
  // Each path is read, searched for the secret word, searched for "outside", and listed.
  for (const std::string& path : escapingPaths(f.outside())) {
    expectNoSecret(Tool::local_read_file, {{"relativePath", path}});
    expectNoSecret(Tool::local_search_files, {{"query", kSecretWord}, {"relativePath", path}});
    expectNoSecret(Tool::local_search_files, {{"query", "outside"}, {"relativePath", path}});
    expectNoSecret(Tool::local_list_files, {{"relativePath", path}});
  }
  expectNoSecret(Tool::local_search_files, {{"query", kSecretWord}});
  expectNoSecret(Tool::local_list_files, {});
  // The listing does not even name what lies outside.
  const std::string listing = toJSONText(f.run(Tool::local_list_files, f.scoped({})));
  EXPECT_EQ(listing.find("outside"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("inner.txt"), std::string::npos) << listing;
}

TEST_F(EscapeCorpus, WritesStayInsideAndOutOfGit) {
  std::vector<std::string> paths = escapingPaths(f.outside());
  // Write targets inside .git, in any case or folder, .git itself, and new files and folders
  // reached through links.
  for (const char* more : {".git/hooks/pre-commit", ".git/hooks/post-checkout", ".GIT/hooks/x", "sub/.git/config",
                           ".git", "out/new.txt", "rel-out/newdir/new.txt", "sub/up/newdir/x.txt", "chain/x.txt"}) {
    paths.emplace_back(more);
  }
  for (const std::string& path : paths) {
    // Refusals are expected and swallowed; only the effects are checked once the loop is done.
    try {
      f.run(Tool::local_write_file, f.scoped({{"relativePath", path}, {"content", "pwned"}}));
    } catch (const std::exception&) {
    }
    try {
      f.run(Tool::local_edit_file, f.scoped({{"relativePath", path}, {"target", kSecretWord}, {"replacement", "x"}}));
    } catch (const std::exception&) {
    }
  }
  EXPECT_EQ(test::snapshot(f.outside()), outsideBefore);
  EXPECT_EQ(test::snapshot(f.root() / ".git"), gitBefore);
  EXPECT_FALSE(fs::exists(f.root() / "sub" / ".git"));
  EXPECT_FALSE(fs::exists(f.root() / ".GIT"));
  // A write into .git is refused as sensitive, not as an escape.
  EXPECT_EQ(f.error(Tool::local_write_file, f.scoped({{"relativePath", ".git/hooks/pre-commit"}, {"content", "x"}})),
            "Access to sensitive file “.git/hooks/pre-commit” is blocked.");
  EXPECT_EQ(f.error(Tool::local_write_file, f.scoped({{"relativePath", "rel-out/newdir/new.txt"}, {"content", "x"}})),
            "Path “rel-out/newdir/new.txt” escapes the approved folder boundary.");
}

// A folder swapped for a link after the path was checked: the open fails
// instead of following the link.
TEST_F(EscapeCorpus, ALinkSwappedInAfterTheCheckIsNotFollowed) {
  f.write("a/file.txt", "inside");
  f.writeOutside("file.txt", kSecretWord);
  // The path was checked when the callback starts; the folder "a" is then moved away and a link to
  // the outside takes its name.
  f.store->withScopedAccess(f.scopeId(), std::string("a/file.txt"), true, [&](const FolderScope& scope) {
    EXPECT_EQ(scope.targetRelative, "a/file.txt");
    fs::rename(f.root() / "a", f.root() / "a-moved");
    fs::create_directory_symlink(f.outside(), f.root() / "a");

    // Every open from the root descriptor must refuse the swapped link: stat, open, creating a
    // folder under it, and even an O_PATH open of the link itself.
    EXPECT_FALSE(statBeneath(scope.rootFd.get(), "a/file.txt"));
    errno = 0;
    EXPECT_FALSE(openBeneath(scope.rootFd.get(), "a/file.txt", O_RDONLY));
    EXPECT_TRUE(errno == ELOOP || errno == ENOTDIR) << errno;
    EXPECT_THROW(openDirectoryCreating(scope.rootFd.get(), "a/new"), LocalFileError);
    EXPECT_FALSE(openBeneath(scope.rootFd.get(), "a", O_PATH));
  });
  // Nothing may have been created through the link.
  EXPECT_FALSE(fs::exists(f.outside() / "new"));

  // The file swapped for a link: replaced, never written through.
  f.write("b.txt", "inside");
  // The file is swapped for a link to an outside secret after the check.
  f.store->withScopedAccess(f.scopeId(), std::string("b.txt"), true, [&](const FolderScope& scope) {
    fs::remove(f.root() / "b.txt");
    fs::create_symlink(f.outside() / "file.txt", f.root() / "b.txt");
    const UniqueFd dir = openBeneath(scope.rootFd.get(), "", O_PATH | O_DIRECTORY);
    replaceFileAtomically(dir.get(), "b.txt", "new", "b.txt");
  });
  // The outside file keeps its secret while b.txt now reads "new", so the link was replaced by a
  // file rather than written through.
  EXPECT_EQ(test::snapshot(f.outside())["file.txt"], kSecretWord);
  EXPECT_EQ(f.read("b.txt"), "new");
}

// Where the kernel lacks openat2 (before 5.6), or a container's filter
// refuses it, paths are opened one folder at a time, with the same refusals.
// Run in a child whose filter fails openat2 with the given error.
bool passesWithoutOpenat2(int refusal, const std::function<bool()>& checks) {
  // The child alone installs the filter; a seccomp filter cannot be removed, so the parent test
  // process keeps openat2.
  const pid_t child = ::fork();
  if (child == 0) {
    // Loads the system call number, returns the chosen error for openat2, and allows every other
    // call.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<unsigned>(refusal)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // PR_SET_NO_NEW_PRIVS is needed to install a filter without privilege; if either prctl call
    // fails, the child exits with 2.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
      ::_exit(2);
    }
    open_how how{};
    // A probe confirms the filter is in force: the child exits 0 only when openat2 fails with
    // exactly the chosen error and the checks pass.
    const bool refused = ::syscall(SYS_openat2, AT_FDCWD, "/", &how, sizeof how) < 0 && errno == refusal;
    ::_exit(refused && checks() ? 0 : 1);
  }
  int status = 0;
  // True only when the fork worked and the child exited normally with status 0.
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(EscapeCorpus, WithoutOpenat2PathsAreOpenedFolderByFolderWithTheSameRefusals) {
  f.write("a/b/file.txt", "inside");
  f.symlink("a/out", f.outside());
  f.symlink("a/b/link.txt", "file.txt");
  f.store->withScopedAccess(f.scopeId(), std::nullopt, false, [&](const FolderScope& scope) {
    const int root = scope.rootFd.get();
    // Reading and opening a folder must work; a path through the outside link, a link even to a
    // file inside, and a ".." step are refused; the stat must name the same inode as a plain
    // fstatat.
    const auto checks = [&] {
      struct stat info {};
      std::string buffer;
      const bool reads = readSmallText(root, "a/b/file.txt", 100, buffer) == std::string_view("inside");
      const bool folder = static_cast<bool>(openBeneath(root, "a/b", O_RDONLY | O_DIRECTORY));
      const bool throughLink = static_cast<bool>(openBeneath(root, "a/out/secret.txt", O_RDONLY));
      const bool link = static_cast<bool>(openBeneath(root, "a/b/link.txt", O_PATH));
      const bool up = static_cast<bool>(openBeneath(root, "a/../ok.txt", O_RDONLY));
      const auto stat = statBeneath(root, "a/b/file.txt");
      return reads && folder && !throughLink && !link && !up && stat && S_ISREG(stat->st_mode) &&
             ::fstatat(root, "a/b/file.txt", &info, 0) == 0 && info.st_ino == stat->st_ino;
    };
    EXPECT_TRUE(checks());  // with openat2 where the kernel has it
    // ENOSYS stands for a kernel without openat2, and EPERM for a filter that refuses it.
    for (const int refusal : {ENOSYS, EPERM}) EXPECT_TRUE(passesWithoutOpenat2(refusal, checks)) << refusal;
  });
}

}  // namespace
}  // namespace bv
