// Every refusal of the file tools, as the agent reads it, in one table.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "local_folder_fixture.h"

namespace bv {
namespace {

using test::LocalFolderFixture;
using Tool = LocalToolName;

// One row of the refusal table: the tool, its input, and the exact text the agent is expected to
// receive.
struct TextCase {
  Tool tool;
  ToolInput input;  // "scopeId" is the approved folder unless the input sets one
  std::string text;
};

// Returns times copies of text joined together; an empty string when times is zero or less.
std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST(ErrorTexts, EveryFileToolRefusalReadsAsTheAgentExpects) {
  LocalFolderFixture f;
  f.write("text.txt", "Hello");
  // 524289 bytes is 512 KiB plus one, the smallest size the read and edit refusals report.
  f.write("big.txt", std::string(524289, 'x'));
  // 512,000 + 4 = 512,004 bytes, under 524,288; replacing "grow" with 30,720 bytes gives 542,720,
  // so only the edited result breaks the limit.
  f.write("almost.txt", std::string(500 * 1024, 'x') + "grow");
  // Embedded null bytes, as in UTF-16 text, which the read is expected to refuse as binary.
  f.write("utf16.txt", std::string("h\0i\0", 4));
  // 0xE9 here is a lead byte with no continuation byte after it, so the text is not valid UTF-8.
  f.write("latin1.txt", "caf\xe9");
  f.mkdir("dir");
  // A read of this FIFO is expected to be refused as not a file, so the test never waits on it.
  ASSERT_EQ(::mkfifo((f.root() / "fifo").c_str(), 0600), 0);
  f.writeOutside("secret.txt", "x");
  // Links that leave the folder: a folder link, a file link, and a hard link that shares its inode
  // with the outside secret.
  f.symlink("out", f.outside());
  f.symlink("secret-link.txt", f.outside() / "secret.txt");
  // notes.txt is a link named by the target ".env"; reading it is expected to be refused as
  // sensitive.
  f.symlink("notes.txt", ".env");
  f.hardlink("hard.txt", f.outside() / "secret.txt");
  // A blank, numeric, null or newline scopeId each gets this text, so any scopeId that is not a
  // nonblank string counts as missing.
  const std::string missingScope = "Invalid local path: Missing required parameter: scopeId";
  const std::string hardLinked =
      "File “hard.txt” has more than one hard link and may be a file from outside the approved folder, so the local "
      "tools leave it alone.";
  // Write cases in this table run under the approved folder too; the snapshot check after the loop
  // shows that none of them left anything behind.
  const std::vector<TextCase> cases = {
      // Scopes and parameters.
      {Tool::local_read_file, {{"scopeId", " "}, {"relativePath", "a"}}, missingScope},
      {Tool::local_search_files, {{"scopeId", 1.0}, {"query", "x"}}, missingScope},
      {Tool::local_write_file, {{"scopeId", nullptr}, {"relativePath", "a"}, {"content", "x"}}, missingScope},
      {Tool::local_edit_file,
       {{"scopeId", "\n"}, {"relativePath", "a"}, {"target", "x"}, {"replacement", ""}},
       missingScope},
      {Tool::local_list_files,
       {{"scopeId", "elsewhere"}},
       "No approved local folder matches “elsewhere”. Approve it in Brivanta Settings (Ctrl+,) → Approved Local "
       "Folders."},
      {Tool::local_read_file, {{"relativePath", "  "}}, "Invalid local path: Missing required parameter: relativePath"},
      {Tool::local_write_file, {{"content", "x"}}, "Invalid local path: Missing required parameter: relativePath"},
      {Tool::local_search_files, {{"query", " \t"}}, "Invalid local path: Missing required parameter: query"},
      {Tool::local_search_files,
       {{"query", repeat("é", 121)}},
       "Invalid local path: Query length must be 1...120 characters"},
      {Tool::local_write_file, {{"relativePath", "a"}}, "Invalid local path: Missing required parameter: content"},
      {Tool::local_write_file,
       {{"relativePath", "a"}, {"content", 5.0}},
       "Invalid local path: Missing required parameter: content"},
      {Tool::local_write_file,
       {{"relativePath", "a"}, {"content", "\xff"}},
       "Invalid local path: Content must be valid UTF-8 text."},
      {Tool::local_edit_file,
       {{"relativePath", "text.txt"}, {"replacement", "x"}},
       "Invalid local path: Missing required parameter: target"},
      {Tool::local_edit_file,
       {{"relativePath", "text.txt"}, {"target", ""}, {"replacement", "x"}},
       "Invalid local path: Missing required parameter: target"},
      {Tool::local_edit_file,
       {{"relativePath", "text.txt"}, {"target", "H"}},
       "Invalid local path: Missing required parameter: replacement"},

      // Paths.
      {Tool::local_read_file,
       {{"relativePath", "../outside/secret.txt"}},
       "Path “../outside/secret.txt” escapes the approved folder boundary."},
      {Tool::local_read_file,
       {{"relativePath", "/etc/passwd"}},
       "Path “/etc/passwd” escapes the approved folder boundary."},
      {Tool::local_list_files, {{"relativePath", "out"}}, "Path “out” escapes the approved folder boundary."},
      {Tool::local_read_file,
       {{"relativePath", "secret-link.txt"}},
       "Path “secret-link.txt” escapes the approved folder boundary."},
      {Tool::local_read_file, {{"relativePath", "hard.txt"}}, hardLinked},
      {Tool::local_edit_file, {{"relativePath", "hard.txt"}, {"target", "x"}, {"replacement", "y"}}, hardLinked},
      {Tool::local_write_file,
       {{"relativePath", "."}, {"content", "x"}},
       "Path “.” escapes the approved folder boundary."},
      {Tool::local_read_file,
       {{"relativePath", "a\\b"}},
       "Invalid local path: Backslashes are not allowed in relative paths."},
      {Tool::local_list_files,
       {{"relativePath", std::string("a\0b", 3)}},
       "Invalid local path: Path contains null byte."},
      {Tool::local_read_file, {{"relativePath", "notes.txt"}}, "Access to sensitive file “notes.txt” is blocked."},
      {Tool::local_search_files,
       {{"query", "x"}, {"relativePath", "Keys/ID_RSA"}},
       "Access to sensitive file “Keys/ID_RSA” is blocked."},
      {Tool::local_write_file,
       {{"relativePath", ".git/hooks/pre-commit"}, {"content", "x"}},
       "Access to sensitive file “.git/hooks/pre-commit” is blocked."},

      // Listing.
      {Tool::local_list_files, {{"relativePath", "text.txt"}}, "Directory does not exist: text.txt"},
      {Tool::local_list_files, {{"relativePath", " missing "}}, "Directory does not exist:  missing "},

      // Reading.
      {Tool::local_read_file, {{"relativePath", "missing.txt"}}, "File not found or is a directory: missing.txt"},
      {Tool::local_read_file, {{"relativePath", "dir"}}, "File not found or is a directory: dir"},
      {Tool::local_read_file, {{"relativePath", "fifo"}}, "File not found or is a directory: fifo"},
      {Tool::local_read_file, {{"relativePath", "big.txt"}}, "File exceeds 512 KiB limit (524289 bytes)"},
      {Tool::local_read_file, {{"relativePath", "utf16.txt"}}, "Binary file cannot be read"},
      {Tool::local_read_file, {{"relativePath", "latin1.txt"}}, "File is not valid UTF-8 text"},

      // Searching.
      {Tool::local_search_files, {{"query", "x"}, {"relativePath", "missing"}}, "Target path does not exist"},

      // Writing: too large is found before the folder is looked at.
      {Tool::local_write_file,
       {{"scopeId", "unknown"}, {"relativePath", "a"}, {"content", std::string(524289, 'x')}},
       "File content exceeds 512 KiB limit (524289 bytes)."},
      {Tool::local_write_file,
       {{"relativePath", "text.txt/inner.txt"}, {"content", "x"}},
       "Couldn’t create the folder “text.txt”: Not a directory."},
      {Tool::local_write_file, {{"relativePath", "dir"}, {"content", "x"}}, "Couldn’t write “dir”: Is a directory."},

      // Editing.
      {Tool::local_edit_file,
       {{"relativePath", "missing.txt"}, {"target", "H"}, {"replacement", "x"}},
       "File not found or is a directory: missing.txt"},
      {Tool::local_edit_file,
       {{"relativePath", "dir"}, {"target", "H"}, {"replacement", "x"}},
       "File not found or is a directory: dir"},
      {Tool::local_edit_file,
       {{"relativePath", "big.txt"}, {"target", "x"}, {"replacement", ""}},
       "File exceeds 512 KiB limit (524289 bytes)."},
      {Tool::local_edit_file,
       {{"relativePath", "latin1.txt"}, {"target", "caf"}, {"replacement", "x"}},
       "File is not valid UTF-8 text."},
      {Tool::local_edit_file,
       {{"relativePath", "text.txt"}, {"target", "hello"}, {"replacement", "x"}},
       "Target text not found in text.txt."},
      {Tool::local_edit_file,
       {{"relativePath", "almost.txt"}, {"target", "grow"}, {"replacement", std::string(30 * 1024, 'y')}},
       "Edited file exceeds 512 KiB limit."},
  };
  // Taken before any case runs, so that the comparison at the end covers every refusal in the
  // table.
  const auto before = test::snapshot(f.root());
  for (const TextCase& c : cases) {
    ToolInput input = c.input;
    // Rows without a scopeId get the approved folder; rows that set one, even a blank or unknown
    // one, keep it so the scope refusals are reached.
    if (!input.contains("scopeId")) input = f.scoped(input);
    // The tool name and raw input are printed on failure so the failing row can be found.
    EXPECT_EQ(f.error(c.tool, input), c.text) << rawValue(c.tool) << " " << toJSONText(c.input);
  }
  EXPECT_EQ(test::snapshot(f.root()), before);  // no refusal changed anything
}

TEST(ErrorTexts, SystemFailuresCarryTheSystemsDescription) {
  // Root passes permission checks, so the Permission denied texts below could not occur.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads and writes everything";
  LocalFolderFixture f;
  f.write("locked.txt", "x");
  ::chmod((f.root() / "locked.txt").c_str(), 0);
  f.mkdir("sealed");
  ::chmod((f.root() / "sealed").c_str(), 0500);
  // The read tool and the edit tool word the same failure differently, and only the edit's text
  // ends with a period.
  EXPECT_EQ(f.error(Tool::local_read_file, f.scoped({{"relativePath", "locked.txt"}})),
            "Failed to read file: Permission denied");
  EXPECT_EQ(
      f.error(Tool::local_edit_file, f.scoped({{"relativePath", "locked.txt"}, {"target", "x"}, {"replacement", "y"}})),
      "Couldn’t read “locked.txt”: Permission denied.");
  // The write names the file it could not create inside the sealed folder.
  EXPECT_EQ(f.error(Tool::local_write_file, f.scoped({{"relativePath", "sealed/new.txt"}, {"content", "x"}})),
            "Couldn’t write “sealed/new.txt”: Permission denied.");
  // Here the missing subfolder has to be created first, so the failure names that folder instead
  // of the file.
  EXPECT_EQ(f.error(Tool::local_write_file, f.scoped({{"relativePath", "sealed/sub/new.txt"}, {"content", "x"}})),
            "Couldn’t create the folder “sealed/sub”: Permission denied.");
  ::chmod((f.root() / "sealed").c_str(), 0700);
}

}  // namespace
}  // namespace bv
