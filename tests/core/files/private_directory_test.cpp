/*
 * Tests ensurePrivateDirectory, which creates each missing level of a path with mode 0700, and
 * checkPrivateDirectory, which only inspects. Both accept a folder that already meets the rule.
 * Both throw FileError naming the path for a folder with another mode, a symbolic link, a file, or
 * a folder owned by another user, and they change nothing. The ownership test needs root to give
 * the folder away, so it is skipped otherwise. Checking a missing folder reports the system's
 * no-such-file error and creates nothing.
 */
#include "core/files/private_directory.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/files/file_error.h"
#include "core/files/file_test_support.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using bv::test::modeOf;

class PrivateDirectory : public ::testing::Test {
 protected:
  bv::test::TempDir temp_;
  const fs::path& root() const { return temp_.path(); }
};

TEST_F(PrivateDirectory, CreatesEveryMissingLevelWith0700UnderAnyUmask) {
  // With umask 0277, a plain create at 0700 would end at 0400, so 0700 on every level shows the
  // mode is set explicitly.
  for (mode_t mask : {0000, 0277}) {
    bv::test::ScopedUmask umask(mask);
    const fs::path run = root() / ("run" + std::to_string(mask));
    const fs::path folder = run / "brivanta" / "identity";
    bv::ensurePrivateDirectory(folder);
    for (const fs::path& level : {run, run / "brivanta", folder}) {
      EXPECT_EQ(modeOf(level), 0700u) << level;
    }
    // A second call on a folder that already exists and is private succeeds, as does a check of
    // it.
    EXPECT_NO_THROW(bv::ensurePrivateDirectory(folder));
    EXPECT_NO_THROW(bv::checkPrivateDirectory(folder));
  }
}

TEST_F(PrivateDirectory, RefusesWhatIsNotARealPrivateFolderAndChangesNothing) {
  const fs::path open = root() / "open";
  fs::create_directory(open);
  fs::permissions(open, fs::perms(0755));
  const fs::path real = root() / "real";
  fs::create_directory(real);
  fs::permissions(real, fs::perms(0700));
  fs::create_directory_symlink(real, root() / "link");
  std::ofstream(root() / "file") << "x";

  // With a trailing slash, path lookup resolves the link itself, yet the path must still be
  // refused as a symbolic link.
  const std::pair<fs::path, std::string> cases[] = {
      {open, "mode is 0755"},
      {root() / "link", "symbolic link"},
      {root() / "link/", "symbolic link"},
      {root() / "file", "not a folder"},
  };
  for (const auto& [path, reason] : cases) {
    SCOPED_TRACE(path);
    for (auto* operation : {&bv::checkPrivateDirectory, &bv::ensurePrivateDirectory}) {
      try {
        operation(path);
        ADD_FAILURE() << "accepted";
      } catch (const bv::FileError& error) {
        EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos) << error.what();
        // For the plain file only checkPrivateDirectory is held to the "not a folder" wording;
        // ensurePrivateDirectory must still name the path.
        if (path != root() / "file" || operation == &bv::checkPrivateDirectory) {
          EXPECT_NE(std::string(error.what()).find(reason), std::string::npos) << error.what();
        }
      }
    }
  }
  // The refused folder keeps its 0755, so neither call tightened it.
  EXPECT_EQ(modeOf(open), 0755u);
}

TEST_F(PrivateDirectory, RefusesAFolderOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder away needs root";
  const fs::path folder = root() / "theirs";
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms(0700));
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  // The folder has mode 0700 but a different owner, and both calls must refuse it.
  EXPECT_THROW(bv::checkPrivateDirectory(folder), bv::FileError);
  EXPECT_THROW(bv::ensurePrivateDirectory(folder), bv::FileError);
}

TEST_F(PrivateDirectory, CheckingAMissingFolderFailsWithTheSystemError) {
  try {
    bv::checkPrivateDirectory(root() / "missing");
    FAIL() << "accepted a missing folder";
  } catch (const bv::FileError& error) {
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
  }
  // The failed check did not create the folder.
  EXPECT_FALSE(fs::exists(root() / "missing"));
}

}  // namespace
