/*
 * Tests a regular-expression wrapper over ICU for UTF-8 text. It covers full match against search
 * under each option, matches reported with byte offsets and optional groups, and global
 * replacement with numbered and named references. It also checks errors that carry the ICU code
 * and the pattern, repair of invalid bytes, time and stack limits that end runaway matching, and
 * one compiled regex shared by many threads.
 */
#include "core/text/regex.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace bv::text {
namespace {

using ::testing::HasSubstr;

// full is the expected fullMatch result over the whole text, found the expected search result
// anywhere in it.
struct MatchCase {
  const char* name;
  std::string pattern;
  RegexOptions options;
  std::string text;
  bool full;
  bool found;
};

// Prints only the case name, so a failing parameter shows by name rather than as raw bytes.
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

class RegexMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(RegexMatchTest, FullMatchAndSearch) {
  const MatchCase& c = GetParam();
  const Regex regex(c.pattern, c.options);
  EXPECT_EQ(regex.fullMatch(c.text), c.full);
  EXPECT_EQ(regex.search(c.text), c.found);
}

// $ matches before a final newline, so search finds "label\n" while fullMatch fails on the
// newline. Case-insensitive matching lets ß in the pattern cover SS, a dot takes the three-byte
// ellipsis as one character, and x* fully matches the empty text.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegexMatchTest,
    ::testing::Values(MatchCase{"WholeText", "[a-z]+", {}, "abc", true, true},
                      MatchCase{"FoundInside", "[a-z]+", {}, "12abc34", false, true},
                      MatchCase{"Absent", "[a-z]+", {}, "1234", false, false},
                      MatchCase{"AnchoredSearch", "^[a-z0-9_.-]{2,48}$", {}, "my.adapter", true, true},
                      MatchCase{"AnchoredSearchRejects", "^[a-z0-9_.-]{2,48}$", {}, "My", false, false},
                      MatchCase{"DollarBeforeFinalNewline", "^[^\\t\\n\\r]+$", {}, "label\n", false, true},
                      MatchCase{"CaseSensitiveByDefault", "abc", {}, "ABC", false, false},
                      MatchCase{"CaseInsensitive",
                                "stra\xC3\x9F"
                                "e",
                                {.caseInsensitive = true},
                                "STRASSE",
                                true,
                                true},
                      MatchCase{"LineAnchorsNeedMultiline", "^b$", {}, "a\nb\nc", false, false},
                      MatchCase{"Multiline", "^b$", {.multiline = true}, "a\nb\nc", false, true},
                      MatchCase{"DotStopsAtNewline", "a.b", {}, "a\nb", false, false},
                      MatchCase{"DotAll", "a.b", {.dotAll = true}, "a\nb", true, true},
                      MatchCase{"Literal", "a.b", {.literal = true}, "axb", false, false},
                      MatchCase{"Comments", "a b # letters", {.allowCommentsAndWhitespace = true}, "ab", true, true},
                      MatchCase{"DotIsOneCodePoint", "^.$", {}, "\xE2\x80\xA6", true, true},
                      MatchCase{"EmptyText", "x*", {}, "", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RegexTest, FirstMatchGivesTextOffsetsAndGroups) {
  const Regex regex("(\\w+)@(\\w+)(\\.org)?");
  // "mail: " is 6 bytes and é counts as two, so the match runs from byte 6 to byte 19: offsets are
  // bytes, not characters.
  const auto match = regex.firstMatch("mail: caf\xC3\xA9@example, x@y.org");
  ASSERT_TRUE(match.has_value());
  EXPECT_EQ(match->text, "caf\xC3\xA9@example");
  EXPECT_EQ(match->begin, 6u);  // byte offsets
  EXPECT_EQ(match->end, 6u + match->text.size());
  // groups has one entry per capture group and leaves out the whole match, so index 0 is group 1.
  ASSERT_EQ(match->groups.size(), 3u);
  EXPECT_EQ(match->groups[0], "caf\xC3\xA9");
  EXPECT_EQ(match->groups[1], "example");
  EXPECT_EQ(match->groups[2], std::nullopt);  // did not take part
  EXPECT_EQ(regex.groupCount(), 3u);
  EXPECT_FALSE(regex.firstMatch("no address").has_value());
}

TEST(RegexTest, AllMatchesInOrderIncludingEmptyOnes) {
  const Regex digits("(\\d)(x)?");
  const auto matches = digits.allMatches("a1b2x3");
  ASSERT_EQ(matches.size(), 3u);
  // A Match holds text, begin, end and groups; "2x" spans bytes 3 to 5 because the optional group
  // took the x.
  EXPECT_EQ(matches[0], (Match{"1", 1, 2, {"1", std::nullopt}}));
  EXPECT_EQ(matches[1], (Match{"2x", 3, 5, {"2", "x"}}));
  EXPECT_EQ(matches[2], (Match{"3", 5, 6, {"3", std::nullopt}}));

  // Empty matches advance instead of repeating forever.
  EXPECT_EQ(Regex("x*").allMatches("ab").size(), 3u);
}

TEST(RegexTest, ReplaceAll) {
  const Regex regex("(\\w+)=(\\w+)");
  EXPECT_EQ(regex.replaceAll("a=1, b=2", "$2:$1"), "1:a, 2:b");
  EXPECT_EQ(regex.replaceAll("none", "$1"), "none");
  // A whole run of spaces and tabs becomes one space, leading and trailing runs included.
  EXPECT_EQ(Regex("\\s+").replaceAll(" a \t b ", " "), " a b ");
  // "\\$" in the replacement is a literal dollar, so each o becomes '$'.
  EXPECT_EQ(Regex("o").replaceAll("foo", "\\$"), "f$$");
  EXPECT_EQ(Regex("(?<word>\\w+)").replaceAll("hi there", "<${word}>"), "<hi> <there>");
  // "$7" names a group the pattern lacks, and that throws std::invalid_argument rather than being
  // copied as text.
  EXPECT_THROW(regex.replaceAll("a=1", "$7"), std::invalid_argument);
}

TEST(RegexTest, InvalidPatternThrowsWithTheReason) {
  // The patterns have an unclosed group, an unclosed set, reversed bounds, a quantifier with
  // nothing before it and a trailing backslash. Each message must carry an ICU U_REGEX_ code and
  // the pattern itself.
  for (const char* pattern : {"(abc", "[a-", "a{2,1}", "*x", "\\"}) {
    try {
      Regex regex(pattern);
      ADD_FAILURE() << "accepted " << pattern;
    } catch (const std::invalid_argument& error) {
      EXPECT_THAT(error.what(), HasSubstr("U_REGEX_")) << pattern;
      EXPECT_THAT(error.what(), HasSubstr(pattern));
    }
  }
  // A time limit of zero is refused when the regex is built.
  EXPECT_THROW(Regex("a", {.timeLimit = 0}), std::invalid_argument);
}

TEST(RegexTest, InvalidUTF8TextIsSearchedAsRepaired) {
  const auto match = Regex("b.c").firstMatch(
      "a b\xFF"
      "c");
  ASSERT_TRUE(match.has_value());
  // The 0xFF byte is replaced by U+FFFD before matching, so the dot matches it and the reported
  // text holds the three-byte replacement.
  EXPECT_EQ(match->text,
            "b\xEF\xBF\xBD"
            "c");
}

TEST(RegexTest, CatastrophicBacktrackingStopsAtTheTimeLimit) {
  // The nested quantifiers over 40 a's followed by '!' backtrack through every way of splitting
  // the run, since $ fails each time. The limit of 20 must end this with a timeLimit RegexError
  // that names the pattern.
  const Regex regex("(a+)+$", {.timeLimit = 20});
  const std::string text = std::string(40, 'a') + "!";
  try {
    regex.search(text);
    FAIL() << "no time limit";
  } catch (const RegexError& error) {
    EXPECT_EQ(error.kind(), RegexError::Kind::timeLimit);
    EXPECT_THAT(error.what(), HasSubstr("(a+)+$"));
  }
}

TEST(RegexTest, DeepBacktrackingStopsAtTheStackLimit) {
  // With the stack capped at 64 KiB, the test expects 100000 repetitions to reach the cap and
  // throw a stackLimit RegexError instead of finishing.
  const Regex regex("(?:a|b)*c", {.stackLimitBytes = 64 * 1024});
  try {
    regex.fullMatch(std::string(100000, 'a') + "c");
    FAIL() << "no stack limit";
  } catch (const RegexError& error) {
    EXPECT_EQ(error.kind(), RegexError::Kind::stackLimit);
  }
}

TEST(RegexTest, OneRegexServesManyThreads) {
  const Regex regex("(\\d+)-(\\d+)");
  std::vector<std::thread> threads;
  std::vector<int> wrong(8, 0);
  for (size_t t = 0; t < wrong.size(); ++t) {
    threads.emplace_back([&, t] {
      const std::string n = std::to_string(t);
      // Each thread's text differs, as thread 3 searching "x 3-33 y", so a result crossing from
      // another thread would show as a wrong group or replacement.
      const std::string text = "x " + n + "-" + n + n + " y";
      for (int i = 0; i < 200; ++i) {
        const auto match = regex.firstMatch(text);
        // groups[1] is the second group, the digits after the dash, and "$2" keeps only those.
        if (!match || match->groups[1] != n + n || regex.replaceAll(text, "$2") != "x " + n + n + " y") {
          ++wrong[t];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int w : wrong) EXPECT_EQ(w, 0);
}

}  // namespace
}  // namespace bv::text
