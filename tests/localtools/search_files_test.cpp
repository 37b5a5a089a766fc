#include <gtest/gtest.h>

#include "local_folder_fixture.h"

namespace bv {
namespace {

using test::LocalFolderFixture;
using Tool = LocalToolName;

struct Hit {
  std::string path;
  double line;
  std::string snippet;
  bool operator==(const Hit&) const = default;
};

std::vector<Hit> hits(const JSONValue& result) {
  std::vector<Hit> out;
  for (const JSONValue& m : *result.member("matches")->ifArray()) {
    out.push_back({*m.member("path")->ifString(), *m.member("line")->ifNumber(), *m.member("snippet")->ifString()});
  }
  return out;
}

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

void PrintTo(const Hit& hit, std::ostream* out) { *out << hit.path << ":" << hit.line << ": " << hit.snippet; }

TEST(SearchFiles, FindsPlainTextIgnoringCase) {
  LocalFolderFixture f;
  f.write("a.txt", "Hello World\nnothing\nhello again\n");
  f.write("b/c.md", "say HELLO\nregex a.* here\nabc\n");
  f.write("b/é.txt", "Ünïcode hello\n");
  f.write("node_modules/x.js", "hello");
  f.write("config/.env", "HELLO=1");
  f.write("bin.dat", std::string("hello\0", 6));
  f.write("big.txt", "hello\n" + std::string(300 * 1024, 'x'));
  f.writeOutside("out.txt", "hello from outside");
  f.symlink("outside-link.txt", f.outside() / "out.txt");
  f.symlink("inside-link.txt", "a.txt");

  const JSONValue result = f.run(Tool::local_search_files, f.scoped({{"query", "  hello "}}));
  EXPECT_EQ(*result.member("query"), JSONValue("hello"));
  EXPECT_EQ(hits(result), (std::vector<Hit>{{"a.txt", 1, "Hello World"},
                                            {"a.txt", 3, "hello again"},
                                            {"b/c.md", 1, "say HELLO"},
                                            {"b/é.txt", 1, "Ünïcode hello"},
                                            {"a.txt", 1, "Hello World"},
                                            {"a.txt", 3, "hello again"}}));
  EXPECT_EQ(*result.member("truncated"), JSONValue(false));

  EXPECT_EQ(hits(f.run(Tool::local_search_files, f.scoped({{"query", "A.*"}}))),
            (std::vector<Hit>{{"b/c.md", 2, "regex a.* here"}}));
  EXPECT_EQ(hits(f.run(Tool::local_search_files, f.scoped({{"query", "ÜNÏ"}}))),
            (std::vector<Hit>{{"b/é.txt", 1, "Ünïcode hello"}}));
  EXPECT_TRUE(hits(f.run(Tool::local_search_files, f.scoped({{"query", "unicode"}}))).empty());  // marks count
  EXPECT_TRUE(hits(f.run(Tool::local_search_files, f.scoped({{"query", repeat("é", 120)}}))).empty());

  // A single file.
  EXPECT_EQ(hits(f.run(Tool::local_search_files, f.scoped({{"query", "hello"}, {"relativePath", "b/c.md"}}))),
            (std::vector<Hit>{{"b/c.md", 1, "say HELLO"}}));
}

TEST(SearchFiles, StopsAtTheLimit) {
  LocalFolderFixture f;
  f.write("1.txt", "x hit\n");
  f.write("2.txt", "hit\nhit\n");
  f.write("3.txt", "hit\n");
  const JSONValue two = f.run(Tool::local_search_files, f.scoped({{"query", "hit"}, {"maxMatches", 2.0}}));
  EXPECT_EQ(hits(two), (std::vector<Hit>{{"1.txt", 1, "x hit"}, {"2.txt", 1, "hit"}}));
  EXPECT_EQ(*two.member("truncated"), JSONValue(true));
  const JSONValue all = f.run(Tool::local_search_files, f.scoped({{"query", "hit"}, {"maxMatches", 4.0}}));
  EXPECT_EQ(hits(all).size(), 4u);
  EXPECT_EQ(*all.member("truncated"), JSONValue(false));
  EXPECT_EQ(hits(f.run(Tool::local_search_files, f.scoped({{"query", "hit"}, {"maxMatches", 0.0}}))).size(), 1u);
}

TEST(SearchFiles, CutsAndRedactsSnippets) {
  LocalFolderFixture f;
  f.write("long.txt", "find " + repeat("é", 495));
  f.write("auth.txt", "\n\nheader: Bearer abcdefghijklmnop1234 find\n");
  const auto longHit =
      hits(f.run(Tool::local_search_files, f.scoped({{"query", "find"}, {"relativePath", "long.txt"}})));
  ASSERT_EQ(longHit.size(), 1u);
  EXPECT_EQ(longHit[0].snippet, "find " + repeat("é", 295) + "…");  // 300 characters and the ellipsis
  EXPECT_EQ(hits(f.run(Tool::local_search_files, f.scoped({{"query", "find"}, {"relativePath", "auth.txt"}}))),
            (std::vector<Hit>{{"auth.txt", 3, "header: [REDACTED:bearer_token] find"}}));
}

}  // namespace
}  // namespace bv
