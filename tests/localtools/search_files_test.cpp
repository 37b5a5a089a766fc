/*
 * Tests the local_search_files tool through LocalFolderFixture: each test writes files into a
 * temporary folder, runs the tool with a query and optional relativePath and maxMatches, and
 * compares the matches as path, line and snippet triples. The cases cover literal matching under
 * Unicode case folding, the match limit and the truncated flag, cutting and redacting snippets,
 * and the size and content rules that make a file unsearchable. They also cover the order of hits
 * when files are scanned side by side, and the files, links and folders the search must never
 * read.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "local_folder_fixture.h"

namespace bv {
namespace {

using test::LocalFolderFixture;
using Tool = LocalToolName;

struct Hit {
  std::string path;
  // A double because the tool returns line numbers as JSON numbers; the defaulted equality
  // compares all three members.
  double line;
  std::string snippet;
  bool operator==(const Hit&) const = default;
};

// Expects every match to carry path, line and snippet; each member is dereferenced directly.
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

// Found by gtest in this namespace, so a mismatch prints each hit as path:line: snippet.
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

  // The query comes back trimmed. Nothing is found in node_modules, .env, the file with a zero
  // byte, the file over the size limit, or the link leading outside. The link inside is searched
  // too: its hits come in the link's place in the walk, under its target's path a.txt.
  const JSONValue result = f.run(Tool::local_search_files, f.scoped({{"query", "  hello "}}));
  EXPECT_EQ(*result.member("query"), JSONValue("hello"));
  EXPECT_EQ(hits(result), (std::vector<Hit>{{"a.txt", 1, "Hello World"},
                                            {"a.txt", 3, "hello again"},
                                            {"b/c.md", 1, "say HELLO"},
                                            {"b/é.txt", 1, "Ünïcode hello"},
                                            {"a.txt", 1, "Hello World"},
                                            {"a.txt", 3, "hello again"}}));
  EXPECT_EQ(*result.member("truncated"), JSONValue(false));

  // The query is literal: "A.*" matches only the text "a.*", not "abc" or "hello again" as a
  // pattern would.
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
  // With a limit of 2 the search stops inside 2.txt, the second file, and reports truncation.
  const JSONValue two = f.run(Tool::local_search_files, f.scoped({{"query", "hit"}, {"maxMatches", 2.0}}));
  EXPECT_EQ(hits(two), (std::vector<Hit>{{"1.txt", 1, "x hit"}, {"2.txt", 1, "hit"}}));
  EXPECT_EQ(*two.member("truncated"), JSONValue(true));
  // A limit equal to the four hits there are is not truncation.
  const JSONValue all = f.run(Tool::local_search_files, f.scoped({{"query", "hit"}, {"maxMatches", 4.0}}));
  EXPECT_EQ(hits(all).size(), 4u);
  EXPECT_EQ(*all.member("truncated"), JSONValue(false));
  // A limit of 0 still returns one hit rather than none or all four.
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
  // The bearer token is replaced in the snippet while the rest of the line is kept.
  EXPECT_EQ(hits(f.run(Tool::local_search_files, f.scoped({{"query", "find"}, {"relativePath", "auth.txt"}}))),
            (std::vector<Hit>{{"auth.txt", 3, "header: [REDACTED:bearer_token] find"}}));
}

// Files read in blocks: what makes a file unsearchable may lie in any of them.
TEST(SearchFiles, PassesOverFilesWhateverBlockShowsThemUnsearchable) {
  const std::string head = "hello\n";
  // Builds a file of exactly size bytes that starts with the matching line and ends with tail. For
  // example, padded(70000, "\0") is "hello\n", 69993 'x' and the zero byte.
  const auto padded = [&](std::size_t size, const std::string& tail) {
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
  };
  struct Case {
    const char* name;
    std::string content;
    bool searched;
  };
  const std::vector<Case> cases = {
      {"zero byte after the first block", padded(70000, std::string(1, '\0')) + "more", false},
      {"zero byte first in the second block", padded(65536, "") + std::string(1, '\0'), false},
      {"zero byte last in the first block", padded(65536, std::string(1, '\0')), false},
      {"zero byte as the last byte", padded(262144, std::string(1, '\0')), false},
      {"broken UTF-8 far into the file", padded(200000, "\xC3"), false},
      {"exactly the largest size", padded(262144, ""), true},
      {"one byte over the largest size", padded(262145, ""), false},
      {"text across block boundaries", padded(262144, "\nend"), true},
  };
  LocalFolderFixture f;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string name = "case" + std::to_string(i) + ".txt";
    f.write(name, cases[i].content);
    SCOPED_TRACE(cases[i].name);
    const auto found = hits(f.run(Tool::local_search_files, f.scoped({{"query", "HELLO"}, {"relativePath", name}})));
    EXPECT_EQ(found.size(), cases[i].searched ? 1u : 0u);
  }
  // A hit at the very end of the largest file, split over two reads.
  f.write("end.txt", padded(262144, "\nthe END"));
  EXPECT_EQ(hits(f.run(Tool::local_search_files, f.scoped({{"query", "the end"}, {"relativePath", "end.txt"}}))),
            (std::vector<Hit>{{"end.txt", 3, "the END"}}));
}

TEST(SearchFiles, KeepsLinesAsWritten) {
  LocalFolderFixture f;
  f.write("crlf.txt", "one hello\r\ntwo\r\nHELLO three\r\n");
  f.write("long.txt", "x\n" + std::string(200000, 'y') + " hello\n");
  f.write("mixed.txt", "Straße\nSTRASSE\n\u212Aelvin\nİstanbul\n\uFB01le\nnaïve\n");
  const auto search = [&](const std::string& query, const std::string& path) {
    return hits(f.run(Tool::local_search_files, f.scoped({{"query", query}, {"relativePath", path}})));
  };
  // Only "\n" ends a line, so a "\r" stays in the snippet.
  EXPECT_EQ(search("hello", "crlf.txt"),
            (std::vector<Hit>{{"crlf.txt", 1, "one hello\r"}, {"crlf.txt", 3, "HELLO three\r"}}));
  // The hit ends a 200000-byte line, yet the snippet shows the line's first 300 characters and an
  // ellipsis: a snippet starts at the line's start, not around the hit.
  EXPECT_EQ(search("hello", "long.txt"), (std::vector<Hit>{{"long.txt", 2, std::string(300, 'y') + "…"}}));
  // Full case folding: "ß" and "ss" match each other both ways, the Kelvin sign folds to k and the
  // fi ligature to "fi". İ folds to i plus a combining dot, while an accented letter never matches
  // its plain one.
  EXPECT_EQ(search("ss", "mixed.txt"), (std::vector<Hit>{{"mixed.txt", 1, "Straße"}, {"mixed.txt", 2, "STRASSE"}}));
  EXPECT_EQ(search("ß", "mixed.txt"), (std::vector<Hit>{{"mixed.txt", 1, "Straße"}, {"mixed.txt", 2, "STRASSE"}}));
  EXPECT_EQ(search("KELVIN", "mixed.txt"), (std::vector<Hit>{{"mixed.txt", 3, "\u212Aelvin"}}));
  EXPECT_EQ(search("istanbul", "mixed.txt"), (std::vector<Hit>{}));  // İ folds to i and a dot above
  EXPECT_EQ(search("i\u0307stanbul", "mixed.txt"), (std::vector<Hit>{{"mixed.txt", 4, "İstanbul"}}));
  EXPECT_EQ(search("FILE", "mixed.txt"), (std::vector<Hit>{{"mixed.txt", 5, "\uFB01le"}}));
  EXPECT_EQ(search("NAÏVE", "mixed.txt"), (std::vector<Hit>{{"mixed.txt", 6, "naïve"}}));
  EXPECT_EQ(search("naive", "mixed.txt"), (std::vector<Hit>{}));
}

// Files are scanned side by side; the hits still come in walk order (names
// in byte order, a folder's contents right after it), cut at the limit.
TEST(SearchFiles, KeepsWalkOrderAndTheLimitWhateverFileEndsFirst) {
  LocalFolderFixture f;
  // A large file first, so that smaller ones after it are done before it.
  f.write("a/big.txt", std::string(250000, 'x') + "\nhit big 1\nhit big 2\n");
  f.write("a.txt", "hit a.txt\n");
  f.write("a-b.txt", "hit a-b.txt\n");  // "-" sorts before "/", yet "a" is walked first
  for (int i = 0; i < 45; ++i) {
    const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    f.write("s/" + n + ".txt", "none\nhit " + n + "\n");
  }
  // A folder's contents come right after its own name, so a/big.txt precedes a-b.txt. The names 00
  // to 44 are zero-padded so that byte order equals number order.
  std::vector<Hit> walked = {{"a/big.txt", 2, "hit big 1"},
                             {"a/big.txt", 3, "hit big 2"},
                             {"a-b.txt", 1, "hit a-b.txt"},
                             {"a.txt", 1, "hit a.txt"}};
  for (int i = 0; i < 45; ++i) {
    const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    walked.push_back({"s/" + n + ".txt", 2, "hit " + n});
  }
  // There are 49 hits in all, so every limit here truncates, and each result is the walk order cut
  // at that count, however soon the small files finish.
  for (const double limit : {1.0, 2.0, 3.0, 40.0}) {
    SCOPED_TRACE(limit);
    const JSONValue result = f.run(Tool::local_search_files, f.scoped({{"query", "HIT"}, {"maxMatches", limit}}));
    EXPECT_EQ(hits(result), std::vector<Hit>(walked.begin(), walked.begin() + static_cast<long>(limit)));
    EXPECT_EQ(*result.member("truncated"), JSONValue(true));
  }
  // The limit met exactly is no truncation.
  const JSONValue inS =
      f.run(Tool::local_search_files, f.scoped({{"query", "hit 0"}, {"relativePath", "s"}, {"maxMatches", 10.0}}));
  EXPECT_EQ(hits(inS).size(), 10u);
  EXPECT_EQ(*inS.member("truncated"), JSONValue(false));

  // One file with more hits than the limit.
  f.write("0.txt", repeat("hit\n", 60));
  const JSONValue many = f.run(Tool::local_search_files, f.scoped({{"query", "hit"}, {"maxMatches", 40.0}}));
  ASSERT_EQ(hits(many).size(), 40u);
  EXPECT_EQ(hits(many).back(), (Hit{"0.txt", 40, "hit"}));
  EXPECT_EQ(*many.member("truncated"), JSONValue(true));
}

// Only ok.txt may be read. Passed over are links leading outside, a link to itself, a hard link to
// an outside file, sensitive names, the .git, node_modules, build and .ssh folders, and a FIFO.
TEST(SearchFiles, NeverReadsWhatTheFolderMayNotShow) {
  LocalFolderFixture f;
  f.write("ok.txt", "secretword here\n");
  f.writeOutside("out.txt", "secretword outside\n");
  f.writeOutside("dir/in.txt", "secretword in an outside folder\n");
  f.symlink("link-out.txt", f.outside() / "out.txt");
  f.symlink("link-dir", f.outside() / "dir");
  f.symlink("inner/loop", "loop");
  f.hardlink("hard.txt", f.outside() / "out.txt");
  f.write(".env", "secretword=1\n");
  f.write("keys/server.pem", "secretword\n");
  f.write(".git/config", "secretword\n");
  f.write("node_modules/m/index.js", "secretword\n");
  f.write("build/out.txt", "secretword\n");
  f.write(".ssh/notes.txt", "secretword\n");
  // Opening a FIFO for reading waits for a writer, so this test finishes only if the search never
  // opens it.
  ASSERT_EQ(::mkfifo((f.root() / "fifo").c_str(), 0600), 0);
  const JSONValue result = f.run(Tool::local_search_files, f.scoped({{"query", "secretword"}}));
  EXPECT_EQ(hits(result), (std::vector<Hit>{{"ok.txt", 1, "secretword here"}}));
}

}  // namespace
}  // namespace bv
