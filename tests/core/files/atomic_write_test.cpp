/*
 * Tests writeFileAtomically. It creates missing parent folders with mode 0700 whatever the umask,
 * and gives the file exactly the requested mode, or 0600 when none is given. An existing file is
 * replaced by a new one, so a reader of the old file still sees the old content whole. Empty and
 * binary content is written unchanged, and no temporary entry is left after success or failure.
 * Failures throw FileError naming the path, and symlinked parents and relative paths are followed.
 * Each test works in its own TempDir.
 */
#include "core/files/atomic_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "core/files/file_error.h"
#include "core/files/file_test_support.h"
#include "core/files/read_file.h"
#include "core/files/unique_fd.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using bv::test::entriesOf;
using bv::test::modeOf;

class AtomicWrite : public ::testing::Test {
 protected:
  bv::test::TempDir temp_;
  const fs::path& root() const { return temp_.path(); }
};

TEST_F(AtomicWrite, CreatesMissingFoldersPrivateAndTheFileWithExactModeUnderAnyUmask) {
  struct Case {
    mode_t umask;
    mode_t mode;
  };
  // A umask of 0277 would strip owner write from 0600, and 0077 would strip all of 0644's group
  // and other bits, so getting the exact mode back shows it is set regardless of the umask.
  for (const Case c : {Case{0000, 0600}, Case{0022, 0600}, Case{0077, 0644}, Case{0277, 0600}}) {
    SCOPED_TRACE(c.umask);
    bv::test::ScopedUmask umask(c.umask);
    // Each case needs its own base folder, because folders left by an earlier case would count as
    // existing and be left as they are.
    const fs::path base = root() / ("umask" + std::to_string(c.umask));
    const fs::path file = base / "a" / "b" / "store.json";
    bv::writeFileAtomically(file, "{\"k\":1}", c.mode);
    EXPECT_EQ(bv::readFile(file), "{\"k\":1}");
    EXPECT_EQ(modeOf(file), c.mode);
    for (const fs::path& folder : {base, base / "a", base / "a" / "b"}) {
      EXPECT_EQ(modeOf(folder), 0700u) << folder;
    }
    // Only the target name is present, so no temporary file was left in the folder.
    EXPECT_EQ(entriesOf(base / "a" / "b"), std::vector<std::string>{"store.json"});
  }
}

TEST_F(AtomicWrite, LeavesExistingFoldersAsTheyAre) {
  fs::create_directory(root() / "shared");
  fs::permissions(root() / "shared", fs::perms(0755));
  bv::writeFileAtomically(root() / "shared" / "f", "x");
  EXPECT_EQ(modeOf(root() / "shared"), 0755u);
}

TEST_F(AtomicWrite, ReplacesInOneStepAndResetsTheMode) {
  const fs::path file = root() / "secret";
  bv::writeFileAtomically(file, std::string(100'000, 'o'), 0666);
  // The old file is made 0666 so that the 0600 after the rewrite shows the mode is reset rather
  // than carried over.
  fs::permissions(file, fs::perms(0666));

  // A reader that opened the old file keeps reading the old content whole.
  bv::UniqueFd reader(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(reader);
  bv::writeFileAtomically(file, "new");

  EXPECT_EQ(bv::readFile(file), "new");
  EXPECT_EQ(modeOf(file), 0600u);
  std::string old(200'000, '\0');
  // The buffer is twice the old size; reading exactly 100,000 bytes through the old descriptor
  // shows the old file was replaced, not truncated and rewritten in place.
  ASSERT_EQ(::pread(reader.get(), old.data(), old.size(), 0), 100'000);
  // The folder holds only the target, so no temporary entry was left.
  EXPECT_EQ(entriesOf(root()), std::vector<std::string>{"secret"});
}

TEST_F(AtomicWrite, WritesEmptyAndBinaryContent) {
  const std::string binary("\0\xff\n\r\0", 5);
  bv::writeFileAtomically(root() / "bin", binary);
  bv::writeFileAtomically(root() / "empty", "");
  EXPECT_EQ(bv::readFile(root() / "bin"), binary);
  EXPECT_EQ(bv::readFile(root() / "empty"), "");
}

TEST_F(AtomicWrite, FailureNamesThePathAndLeavesNoTemporaryBehind) {
  const fs::path target = root() / "taken";
  fs::create_directory(target);
  // The target is a non-empty folder that cannot be replaced by a file, so the write must fail.
  fs::create_directory(target / "inside");
  try {
    bv::writeFileAtomically(target, "data");
    FAIL() << "writing over a folder succeeded";
  } catch (const bv::FileError& error) {
    EXPECT_NE(std::string(error.what()).find(target.string()), std::string::npos) << error.what();
    EXPECT_EQ(error.path(), target);
    // The error carries a nonzero system error code as well as the path.
    EXPECT_TRUE(error.code()) << error.what();
  }
  // After the failure, neither the root nor the target folder gains an entry.
  EXPECT_EQ(entriesOf(root()), std::vector<std::string>{"taken"});
  EXPECT_EQ(entriesOf(target), std::vector<std::string>{"inside"});
}

TEST_F(AtomicWrite, RefusesPathsThatCannotBeAFile) {
  bv::writeFileAtomically(root() / "plain", "x");
  // Each path is refused before anything is written: a parent that is a file, a trailing slash
  // leaving no file name, and "..".
  const fs::path cases[] = {
      root() / "plain" / "below",  // a parent is a file
      root() / "dir/",             // no file name
      root() / "..",
  };
  for (const auto& path : cases) {
    EXPECT_THROW(bv::writeFileAtomically(path, "x"), bv::FileError) << path;
  }
  // Only the file from the first write exists, so the refused paths created nothing.
  EXPECT_EQ(entriesOf(root()), std::vector<std::string>{"plain"});
}

TEST_F(AtomicWrite, FollowsASymlinkedParentFolder) {
  fs::create_directory(root() / "real");
  fs::create_directory_symlink(root() / "real", root() / "link");
  bv::writeFileAtomically(root() / "link" / "f", "via link");
  EXPECT_EQ(bv::readFile(root() / "real" / "f"), "via link");
}

TEST_F(AtomicWrite, RelativePathsAreFromTheWorkingFolder) {
  const fs::path previous = fs::current_path();
  fs::current_path(root());
  bv::writeFileAtomically("rel/f", "r");
  bv::writeFileAtomically("g", "g");
  // The working folder is restored before reading back through absolute paths.
  fs::current_path(previous);
  EXPECT_EQ(bv::readFile(root() / "rel" / "f"), "r");
  EXPECT_EQ(bv::readFile(root() / "g"), "g");
}

}  // namespace
