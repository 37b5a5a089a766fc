/*
 * Tests readFile and readFileIfExists. Both return the whole content byte for byte, including a
 * 200,000-byte file with NUL and 0xFF at its ends and an empty file. A missing file, or a missing
 * parent folder, gives nullopt from readFileIfExists but a FileError with the no-such-file code
 * and the path from readFile. Other errors, such as reading a folder or a path below a file, throw
 * even from readFileIfExists.
 */
#include "core/files/read_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "core/files/file_error.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class ReadFile : public ::testing::Test {
 protected:
  // Binary mode keeps NUL and 0xFF bytes as they are; the temporary stream closes at the end of
  // the statement, so the bytes are on disk before any read.
  void put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
  bv::test::TempDir temp_;
  const fs::path& root() const { return temp_.path(); }
};

TEST_F(ReadFile, ReadsWholeContentBeyondOneChunk) {
  std::string bytes(200'000, 'x');
  // Odd bytes at both ends show that neither end is lost or treated as text.
  bytes[0] = '\0';
  bytes[199'999] = '\xff';
  put(root() / "f", bytes);
  EXPECT_EQ(bv::readFileIfExists(root() / "f"), bytes);
  EXPECT_EQ(bv::readFile(root() / "f"), bytes);
  put(root() / "empty", "");
  EXPECT_EQ(bv::readFileIfExists(root() / "empty"), "");
}

TEST_F(ReadFile, MissingFileOrFolderIsNoneOnlyForReadFileIfExists) {
  // A missing parent folder counts as missing too, not as a different error.
  for (const fs::path& path : {root() / "none", root() / "no-folder" / "none"}) {
    EXPECT_EQ(bv::readFileIfExists(path), std::nullopt) << path;
    try {
      bv::readFile(path);
      FAIL() << "read a missing file";
    } catch (const bv::FileError& error) {
      EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
      EXPECT_EQ(error.path(), path);
    }
  }
}

TEST_F(ReadFile, OtherFailuresThrow) {
  put(root() / "file", "x");
  fs::create_directory(root() / "dir");
  // A path below a plain file fails with not_a_directory and must throw rather than count as
  // missing.
  const std::pair<fs::path, std::errc> cases[] = {
      {root() / "dir", std::errc::is_a_directory},
      {root() / "file" / "below", std::errc::not_a_directory},
  };
  for (const auto& [path, code] : cases) {
    try {
      bv::readFileIfExists(path);
      FAIL() << "read " << path;
    } catch (const bv::FileError& error) {
      EXPECT_EQ(error.code(), code) << error.what();
    }
  }
}

}  // namespace
