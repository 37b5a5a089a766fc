/*
 * Tests the list and read file tools through the fixture's executor. For listings it checks what
 * is included and how the entry limit handles odd maxEntries values. For reads it checks line
 * selection and capping, a file of exactly the size limit, and redaction of secrets. Every input
 * is scoped to the fixture's approved folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "local_folder_fixture.h"

namespace bv {
namespace {

using test::LocalFolderFixture;
using Tool = LocalToolName;

// Collects each entry's path in listing order; the paths are relative to the approved folder.
std::vector<std::string> paths(const JSONValue& listing) {
  std::vector<std::string> out;
  for (const JSONValue& entry : *listing.member("entries")->ifArray()) out.push_back(*entry.member("path")->ifString());
  return out;
}

TEST(ListFiles, ListsTheTreeAndLeavesOutWhatItMustNot) {
  LocalFolderFixture f;
  f.write("README.md", "hello");
  f.write("src/main.cpp", "int main() {}\n");
  f.write("src/node_modules/pkg/index.js", "x");
  f.write("node_modules/a.js", "x");
  f.write("build", "a file named build");
  f.write("web/.next/cache", "x");
  f.write(".git/HEAD", "ref");
  f.write("config/.env", "SECRET=1");
  f.write(".env.production", "x");
  f.write("id_rsa", "x");
  f.write("certs/server.pem", "x");
  f.write(".ssh/known_hosts", "x");
  f.write("docs/.DS_Store", "x");
  f.writeOutside("far.txt", "x");
  f.symlink("far", f.outside() / "far.txt");
  f.symlink("farDir", f.outside());
  f.symlink("readme-link", "README.md");
  f.symlink("src-link", "src");

  const JSONValue listing = f.run(Tool::local_list_files, f.scoped({}));
  // Entries come in name order (readme-link after docs, src-link after src/main.cpp), but links
  // inside the folder show their target's path. Links leaving the folder, build, node_modules,
  // .next, .git and every sensitive file are absent, while their parent folders certs, config,
  // docs and web remain.
  EXPECT_EQ(paths(listing), (std::vector<std::string>{"README.md", "certs", "config", "docs", "README.md", "src",
                                                      "src/main.cpp", "src", "web"}));
  EXPECT_EQ(*listing.member("path"), JSONValue("."));
  EXPECT_EQ(*listing.member("truncated"), JSONValue(false));
  const JSONValue::Array& entries = *listing.member("entries")->ifArray();
  EXPECT_EQ(entries[0], JSONValue(JSONValue::Object{{"path", "README.md"}, {"isDirectory", false}, {"sizeBytes", 5}}));
  EXPECT_EQ(entries[2], JSONValue(JSONValue::Object{{"path", "config"}, {"isDirectory", true}, {"sizeBytes", 0}}));
  EXPECT_EQ(*entries[7].member("isDirectory"), JSONValue(true));  // a link to a directory, not entered

  // Paths in a subfolder listing stay relative to the root, and the nested node_modules is left
  // out here too.
  const JSONValue sub = f.run(Tool::local_list_files, f.scoped({{"relativePath", "src"}}));
  EXPECT_EQ(paths(sub), (std::vector<std::string>{"src/main.cpp"}));
  EXPECT_EQ(*sub.member("path"), JSONValue("src"));
}

TEST(ListFiles, LimitsEntries) {
  LocalFolderFixture f;
  for (const char* name : {"a", "b", "c"}) f.write(name, "x");
  struct Case {
    JSONValue maxEntries;
    size_t count;
    bool truncated;
  };
  // Limits below 1 (0, -5, 0.9) still give one entry, 2.99 counts as 2, and a string or null limit
  // lists all three files untruncated.
  for (const Case& c : {Case{0.0, 1, true}, Case{-5.0, 1, true}, Case{0.9, 1, true}, Case{3.0, 3, false},
                        Case{2.99, 2, true}, Case{1000.0, 3, false}, Case{"2", 3, false}, Case{nullptr, 3, false}}) {
    const JSONValue listing = f.run(Tool::local_list_files, f.scoped({{"maxEntries", c.maxEntries}}));
    EXPECT_EQ(paths(listing).size(), c.count) << toJSONText(c.maxEntries);
    EXPECT_EQ(*listing.member("truncated"), JSONValue(c.truncated)) << toJSONText(c.maxEntries);
  }
  for (int i = 0; i < 250; ++i) f.write("many/" + std::to_string(1000 + i), "");
  // A huge limit over 250 files stops at 200, so the requested limit is capped.
  EXPECT_EQ(paths(f.run(Tool::local_list_files, f.scoped({{"maxEntries", 1e9}}))).size(), 200u);
}

struct ReadCase {
  std::string content;
  ToolInput input;
  std::string expectedContent;
  double lineCount, totalLines;
  bool truncated;
};

TEST(ReadFile, SelectsLines) {
  LocalFolderFixture f;
  const std::vector<ReadCase> cases = {
      {"", {}, "", 1, 1, false},
      {"a\nb\nc\n", {}, "a\nb\nc\n", 4, 4, false},
      {"1\n2\n3\n4\n5", {{"startLine", 10.0}}, "", 0, 5, false},
      {"1\n2\n3", {{"maxLines", 2.0}}, "1\n2", 2, 3, true},
      {"1\n2\n3", {{"startLine", 2.7}, {"maxLines", 1.0}}, "2", 1, 3, true},
      {"1\r\n2\r\n", {{"startLine", -3.0}, {"maxLines", "x"}}, "1\r\n2\r\n", 3, 3, false},
      {"1\n2\n3", {{"startLine", 3.0}, {"maxLines", 0.0}}, "3", 1, 3, false},
  };
  for (const ReadCase& c : cases) {
    f.write("file.txt", c.content);
    ToolInput input = f.scoped(c.input);
    // The returned path is checked as "file.txt", so the spaces around it are trimmed.
    input["relativePath"] = " file.txt ";
    const JSONValue result = f.run(Tool::local_read_file, input);
    EXPECT_EQ(*result.member("content"), JSONValue(c.expectedContent)) << c.content;
    EXPECT_EQ(*result.member("lineCount"), JSONValue(c.lineCount)) << c.content;
    EXPECT_EQ(*result.member("totalLines"), JSONValue(c.totalLines)) << c.content;
    EXPECT_EQ(*result.member("truncated"), JSONValue(c.truncated)) << c.content;
    EXPECT_EQ(*result.member("path"), JSONValue("file.txt"));
  }
  std::string many;
  for (int i = 0; i < 300; ++i) many += "line\n";
  f.write("many.txt", many);
  const JSONValue capped = f.run(Tool::local_read_file, f.scoped({{"relativePath", "many.txt"}, {"maxLines", 1e6}}));
  // 300 lines with maxLines 1e6 return 250.
  EXPECT_EQ(*capped.member("lineCount"), JSONValue(250));
  EXPECT_EQ(*capped.member("startLine"), JSONValue(1));

  f.write("exact.txt", std::string(524288, 'a'));  // the limit itself is allowed
  EXPECT_EQ(*f.run(Tool::local_read_file, f.scoped({{"relativePath", "exact.txt"}})).member("totalLines"),
            JSONValue(1));
}

TEST(ReadFile, RedactsWhatItReturns) {
  LocalFolderFixture f;
  f.write("app.conf", "host = db\npassword = \"s3cret-value\"\nssn 123-45-6789\n");
  const JSONValue result = f.run(Tool::local_read_file, f.scoped({{"relativePath", "app.conf"}}));
  // The password line is replaced whole while the SSN is replaced in place, and redactedCount
  // counts both.
  EXPECT_EQ(*result.member("content"), JSONValue("host = db\n[REDACTED:secret]\nssn [REDACTED:ssn]\n"));
  EXPECT_EQ(*result.member("redactedCount"), JSONValue(2));
}

}  // namespace
}  // namespace bv
