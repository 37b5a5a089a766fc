/*
 * Exercises the write and edit file tools through LocalFolderFixture. Its run method returns a
 * tool's JSON result, error returns its failure message, and read, write, symlink and snapshot
 * prepare or inspect the folder on disk. The write tests cover creation, replacement, permissions,
 * writing through a link, large content and leftover files. A read-only fixture checks that both
 * tools are refused with the folder unchanged. The edit cases check first-only versus
 * every-occurrence replacement and the counts the result reports.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "local_folder_fixture.h"

namespace bv {
namespace {

namespace fs = std::filesystem;
using test::LocalFolderFixture;
using Tool = LocalToolName;

TEST(WriteFile, CreatesAndReplacesFiles) {
  LocalFolderFixture f;
  // The path " empty.txt " comes back as "empty.txt", so surrounding spaces are trimmed. Empty
  // content still creates the file, with 0 bytes written.
  EXPECT_EQ(f.run(Tool::local_write_file, f.scoped({{"relativePath", " empty.txt "}, {"content", ""}})),
            JSONValue(JSONValue::Object{
                {"scopeId", f.folder.id}, {"path", "empty.txt"}, {"bytesWritten", 0}, {"created", true}}));
  EXPECT_EQ(f.read("empty.txt"), "");

  // The missing folders a and b are created along the way.
  const JSONValue deep = f.run(Tool::local_write_file, f.scoped({{"relativePath", "a/b/c.txt"}, {"content", "é\n"}}));
  // bytesWritten counts bytes, not characters. The é is two bytes in UTF-8, and with the newline
  // the total is 3.
  EXPECT_EQ(*deep.member("bytesWritten"), JSONValue(3));
  EXPECT_EQ(*deep.member("created"), JSONValue(true));
  EXPECT_EQ(f.read("a/b/c.txt"), "é\n");

  // The old content is longer than the new, so reading back exactly "new" shows that no old tail
  // survives.
  f.write("script.sh", "old content that is longer");
  ::chmod((f.root() / "script.sh").c_str(), 0750);
  const JSONValue replaced =
      f.run(Tool::local_write_file, f.scoped({{"relativePath", "script.sh"}, {"content", "new"}}));
  EXPECT_EQ(*replaced.member("created"), JSONValue(false));
  EXPECT_EQ(f.read("script.sh"), "new");
  struct stat info {};
  ::stat((f.root() / "script.sh").c_str(), &info);
  // Mode 0750 is set before the write and masked with 07777 afterwards, so the check covers the
  // permission bits only.
  EXPECT_EQ(info.st_mode & 07777, 0750u);  // a replaced file keeps its permissions

  // Through a link to a file inside the folder: the file is written, the link stays.
  f.symlink("link.txt", "a/b/c.txt");
  // The target a/b/c.txt lies inside the folder, so the write goes through the link.
  f.run(Tool::local_write_file, f.scoped({{"relativePath", "link.txt"}, {"content", "via link"}}));
  EXPECT_EQ(f.read("a/b/c.txt"), "via link");
  EXPECT_TRUE(fs::is_symlink(f.root() / "link.txt"));

  // 524288 bytes of content are reported back as exactly 524288 bytes written, read as the
  // result's number.
  EXPECT_EQ(
      f.run(Tool::local_write_file, f.scoped({{"relativePath", "exact.txt"}, {"content", std::string(524288, 'x')}}))
          .member("bytesWritten")
          ->ifNumber()[0],
      524288.0);
  // No temporary files are left behind.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(f.root())) names.insert(entry.path().filename().string());
  // Only the names this test created may appear. Any temporary file left by a write would add a
  // name and fail the check.
  EXPECT_EQ(names, (std::set<std::string>{"a", "empty.txt", "exact.txt", "link.txt", "script.sh"}));
}

TEST(WriteFile, AReadOnlyFolderIsRefusedBeforeAnythingIsTouched) {
  LocalFolderFixture f(/*readOnly=*/true);
  f.write("notes.txt", "keep");
  // The snapshot is taken after seeding notes.txt. The equality below shows that neither the "new"
  // folder nor the edit reached the disk.
  const auto before = test::snapshot(f.root());
  EXPECT_EQ(f.error(Tool::local_write_file, f.scoped({{"relativePath", "new/notes.txt"}, {"content", "x"}})),
            "Folder “project” is currently read-only. Enable Read & write in Brivanta Settings (Ctrl+,) → Approved "
            "Local Folders.");
  EXPECT_EQ(f.error(Tool::local_edit_file,
                    f.scoped({{"relativePath", "notes.txt"}, {"target", "keep"}, {"replacement", "x"}})),
            "Folder “project” is currently read-only. Enable Read & write in Brivanta Settings (Ctrl+,) → Approved "
            "Local Folders.");
  EXPECT_EQ(test::snapshot(f.root()), before);
  // Reading still works.
  EXPECT_EQ(*f.run(Tool::local_read_file, f.scoped({{"relativePath", "notes.txt"}})).member("content"),
            JSONValue("keep"));
}

// replacements is a double because the result's JSON number is compared as a JSONValue built from
// it.
struct EditCase {
  std::string before;
  ToolInput input;
  std::string after;
  double replacements;
};

TEST(EditFile, ReplacesTheFirstOrEveryOccurrence) {
  LocalFolderFixture f;
  // A replaceAll of the string "true" is not taken as true, so only one replacement is made. The
  // target "aa" in "aaaa" gives 2 matches that don't overlap. The last case keeps an embedded NUL,
  // with lengths 8 and 9 given explicitly.
  const std::vector<EditCase> cases = {
      {"one two one two one", {{"target", "one"}, {"replacement", "1"}}, "1 two one two one", 1},
      {"one two one two one", {{"target", "one"}, {"replacement", "1"}, {"replaceAll", true}}, "1 two 1 two 1", 3},
      {"one two one", {{"target", "one"}, {"replacement", "1"}, {"replaceAll", "true"}}, "1 two one", 1},
      {"aaaa", {{"target", "aa"}, {"replacement", "b"}, {"replaceAll", true}}, "bb", 2},
      {"delete me please", {{"target", "me "}, {"replacement", ""}}, "delete please", 1},
      {"a b", {{"target", " "}, {"replacement", "\n"}}, "a\nb", 1},
      {std::string("nul\0here", 8), {{"target", "here"}, {"replacement", "there"}}, std::string("nul\0there", 9), 1},
  };
  for (const EditCase& c : cases) {
    f.write("file.txt", c.before);
    // The case input is scoped first, and relativePath is added afterwards on each pass. The same
    // file.txt is rewritten before every case.
    ToolInput input = f.scoped(c.input);
    input["relativePath"] = "file.txt";
    const JSONValue result = f.run(Tool::local_edit_file, input);
    EXPECT_EQ(f.read("file.txt"), c.after) << c.before;
    EXPECT_EQ(*result.member("replacements"), JSONValue(c.replacements)) << c.before;
    // bytesWritten must equal the byte size of the whole new file, not of the replacement.
    EXPECT_EQ(*result.member("bytesWritten"), JSONValue(static_cast<double>(c.after.size())));
    EXPECT_EQ(*result.member("path"), JSONValue("file.txt"));
  }
}

}  // namespace
}  // namespace bv
