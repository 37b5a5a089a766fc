/*
 * Checks SSELineSplitter. feed takes raw byte chunks and calls back with each line as soon as its
 * line feed arrives, with the CR of a CRLF removed. finish hands out the unfinished last line once
 * and nothing on a second call. A byte order mark is skipped only at the very start of the stream,
 * even when split across chunks. A line longer than the bound (kMaxSSELineBytes by default) throws
 * a TransportError; decodeSSELine drops a single trailing CR.
 */
#include "api/client/sse_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "api/client/transport_error.h"

using namespace bv;

namespace {

// lines holds what feed and then finish yield, in order.
struct Chunking {
  const char* name;
  std::vector<std::string> chunks;
  std::vector<std::string> lines;  // including the unfinished last line, if any
};

// bytewise cuts text into one-byte chunks, the hardest split for a CRLF, a multi-byte character or
// a byte order mark.
std::vector<std::string> bytewise(std::string_view text) {
  std::vector<std::string> chunks;
  for (char c : text) chunks.emplace_back(1, c);
  return chunks;
}

}  // namespace

TEST(SSELineSplitter, CutsLinesWhateverTheChunking) {
  // A lone CR stays inside its line, but a CR that ends the stream is dropped by finish. When the
  // first bytes only begin a byte order mark, they stay in the line, so those expectations are
  // built through decodeSSELine.
  const std::vector<Chunking> cases = {
      {"lines in one chunk", {"event: delta\ndata: a\n\n"}, {"event: delta", "data: a", ""}},
      {"CRLF endings", {"data: a\r\ndata: b\r\n"}, {"data: a", "data: b"}},
      {"CRLF split between chunks", {"data: a\r", "\ndata: b\r", "\n"}, {"data: a", "data: b"}},
      {"lone CR does not end a line", {"a\rb\n"}, {"a\rb"}},
      {"two-byte character split", {"data: \xC3", "\xA9\n"}, {"data: \xC3\xA9"}},
      {"four-byte character split three ways", {"\xF0\x9F", "\x98", "\x80!\n"}, {"\xF0\x9F\x98\x80!"}},
      {"empty lines", {"\n\n", "\r\n", "\n"}, {"", "", "", ""}},
      {"empty chunks", {"", "a\n", "", "b\n", ""}, {"a", "b"}},
      {"last line without line feed", {"data: a\n", "data: last"}, {"data: a", "data: last"}},
      {"last line spread over chunks", {"da", "ta", ": x"}, {"data: x"}},
      {"last line ending in CR", {"a\r"}, {"a"}},
      {"byte by byte",
       bytewise("event: final\r\ndata: {\"k\":1}\n\n\xE2\x82\xAC"),
       {"event: final", "data: {\"k\":1}", "", "\xE2\x82\xAC"}},
      {"byte order mark opening the stream",
       {"\xEF\xBB\xBF"
        "event: final\n"},
       {"event: final"}},
      {"byte order mark split between chunks",
       {"\xEF", "\xBB",
        "\xBF"
        "event: final\n"},
       {"event: final"}},
      {"byte order mark alone", {"\xEF\xBB\xBF"}, {}},
      {"byte order mark after the start",
       {"a\n\xEF\xBB\xBF"
        "b\n"},
       {"a",
        "\xEF\xBB\xBF"
        "b"}},
      {"second byte order mark",
       {"\xEF\xBB\xBF\xEF\xBB\xBF"
        "b\n"},
       {"\xEF\xBB\xBF"
        "b"}},
      {"start of a byte order mark only",
       {"\xEF\xBB", "event\n"},
       {decodeSSELine("\xEF\xBB"
                      "event")}},
      {"start of a byte order mark ending the stream", {"\xEF"}, {decodeSSELine("\xEF")}},
  };
  for (const Chunking& c : cases) {
    SCOPED_TRACE(c.name);
    SSELineSplitter splitter;
    std::vector<std::string> lines;
    std::size_t lineFeeds = 0;
    for (const std::string& chunk : c.chunks) {
      splitter.feed(chunk, [&](std::string_view line) { lines.emplace_back(line); });
      // Each line is handed on as soon as its line feed arrives.
      lineFeeds += static_cast<std::size_t>(std::count(chunk.begin(), chunk.end(), '\n'));
      // Worked for the split CRLF: "data: a\r" holds no line feed, so 0 lines; "\ndata: b\r"
      // brings 1; the final "\n" brings 2. A held CR never delays a line past its line feed.
      EXPECT_EQ(lines.size(), lineFeeds);
    }
    if (auto last = splitter.finish()) lines.push_back(*last);
    EXPECT_EQ(lines, c.lines);
    // The tail is handed out only once; a second finish gives nullopt.
    EXPECT_EQ(splitter.finish(), std::nullopt);
  }
}

TEST(SSELineSplitter, RefusesALineOverEightMebibytes) {
  // full is a line of exactly kMaxSSELineBytes bytes, the largest allowed.
  const std::string full(kMaxSSELineBytes, 'x');
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    bool fails;
  };
  const std::vector<Case> cases = {
      {"exactly the bound", {full + "\n"}, false},
      {"exactly the bound with CRLF", {full + "\r", "\n"}, false},
      {"exactly the bound, unfinished", {full}, false},
      {"one byte over", {full + "x\n"}, true},
      {"one byte over, before its line feed arrives", {full, "x"}, true},
      {"CR that turns out to be inside the line", {full + "\r", "x"}, true},
  };
  // The default bound is fixed at 8 MiB.
  EXPECT_EQ(kMaxSSELineBytes, 8u * 1024 * 1024);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SSELineSplitter splitter;
    std::vector<std::size_t> sizes;
    auto feedAll = [&] {
      for (const std::string& chunk : c.chunks) {
        splitter.feed(chunk, [&](std::string_view line) { sizes.push_back(line.size()); });
      }
      if (auto last = splitter.finish()) sizes.push_back(last->size());
    };
    // A failing case throws before any line is delivered, so sizes stays empty. The bound is
    // checked while a line is still arriving, and a held CR followed by more bytes counts as line
    // content.
    if (c.fails) {
      try {
        feedAll();
        ADD_FAILURE() << "no error";
      } catch (const TransportError& e) {
        EXPECT_EQ(e.code(), TransportError::Code::dataLengthExceedsMaximum);
      }
      EXPECT_TRUE(sizes.empty());
    } else {
      feedAll();
      EXPECT_EQ(sizes, std::vector<std::size_t>{kMaxSSELineBytes});
    }
  }
}

TEST(SSELineSplitter, LinesAfterALongOneAreUnaffected) {
  // With a bound of 4, "abcd" passes because the CR of its CRLF is not counted, and "ef" is
  // measured from zero.
  SSELineSplitter splitter(4);
  std::vector<std::string> lines;
  splitter.feed("abcd\r\nef\n", [&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(lines, (std::vector<std::string>{"abcd", "ef"}));
}

// Only one trailing CR is removed; a CR anywhere else stays, and an empty line passes through
// unchanged.
TEST(DecodeSSELine, DropsOneTrailingCarriageReturnOnly) {
  EXPECT_EQ(decodeSSELine("data: a\r"), "data: a");
  EXPECT_EQ(decodeSSELine("data: a\r\r"), "data: a\r");
  EXPECT_EQ(decodeSSELine("\ra"), "\ra");
  EXPECT_EQ(decodeSSELine(""), "");
}
