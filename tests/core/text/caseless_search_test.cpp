/*
 * Tests a case-insensitive line search against a reference that cuts the text into lines, folds
 * each line and the query with full case folding, and looks for the folded query. Hand-picked
 * cases cover line splitting, limits, and characters whose folding changes length or lands in
 * ASCII. A seeded random test mixes those characters against the same reference. An exhaustive
 * scan checks the set of non-ASCII characters that fold into ASCII, which the search relies on.
 */
#include "core/text/caseless_search.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <random>
#include <string>
#include <vector>

#include "core/text/case.h"

namespace bv::text {
namespace {

// What the search must answer: every line folded, then looked in.
std::vector<std::size_t> foldingEveryLine(std::string_view text, std::string_view query, std::size_t limit) {
  // Each line is cut at '\n' before folding, so a query holding a line break never matches, and
  // the '\r' of a CRLF line stays in the line.
  const std::string folded = foldCase(query);
  std::vector<std::size_t> out;
  std::size_t number = 1;
  // Numbers start at 1 and count every line, empty ones too. The loop stops once limit numbers are
  // collected or after the last line, which needs no line break: "ab\nxx\nab" gives 1 and 3.
  for (std::string_view rest = text; out.size() < limit; ++number) {
    const std::size_t newline = rest.find('\n');
    if (foldCase(rest.substr(0, newline)).find(folded) != std::string::npos) out.push_back(number);
    // With no newline left, substr(0, npos) has already taken the rest as the last line.
    if (newline == std::string_view::npos) break;
    rest.remove_prefix(newline + 1);
  }
  return out;
}

std::vector<std::size_t> numbers(const std::vector<CaselessQuery::Line>& lines) {
  std::vector<std::size_t> out;
  for (const auto& line : lines) out.push_back(line.number);
  return out;
}

struct Case {
  const char* name;
  std::string query;
  std::string text;
  std::vector<std::size_t> lines;
};

TEST(CaselessQuery, FindsTheLinesFoldingFinds) {
  // The hit sits at the very end of a 100006-byte line.
  const std::string longLine = std::string(100000, 'x') + "Needle";
  const std::vector<Case> cases = {
      {"ASCII in any case", "hello", "Say HELLO\nno\nhElLo there\nhell o", {1, 3}},
      {"first and last bytes", "ab", "ab\nxx\nab", {1, 3}},
      {"last line without a line break", "end", "a\nb\nthe END", {3}},
      {"two hits on one line count once", "a", "aaa\nbab\nccc\n", {1, 2}},
      {"no partial window at the end", "abcd", "xxabc", {}},
      {"regular expression characters are plain", "a.*", "abc\nregex a.* here\na.b*", {2}},
      {"a line break in the query never matches", "a\nb", "a\nb\na\nb", {}},
      {"carriage return stays in the line", "b\r", "a\r\nb\r\nc", {2}},
      {"very long line", "needle", longLine + "\nshort needle\n", {1, 2}},
      {"ß in the text folds to ss", "SS", "Straße\nstrasse\nSTRAẞE\nstrase", {1, 2, 3}},
      {"ß in the query", "ß", "STRASSE\nStraße\nstrase\nẞ", {1, 2, 4}},
      {"Kelvin sign folds to k", "k", "\u212A\nK\nx", {1, 2}},
      {"Kelvin sign in the query", "\u212A", "kilo\nKILO\n\u212A\nx", {1, 2, 3}},
      {"dotted capital I folds to i and a dot", "i", "\u0130\nI\nx", {1, 2}},
      {"the dot must be there too", "\u0130", "i\nI\u0307\ni\u0307", {2, 3}},
      {"dotless i stays apart", "i", "\u0131\nx", {}},
      {"ligature folds to letters", "FILE", "\uFB01le\nfile\nf i le", {1, 2}},
      {"query across a ligature and ASCII", "xfi", "X\uFB01\nxf", {1}},
      {"long s", "s", "\u017F\n", {1}},
      {"j with caron folds to j and the caron", "J", "\u01F0\nx", {1}},
      {"accents count", "unicode", "Ünïcode\nunicode", {2}},
      {"non-ASCII query", "ÜNÏ", "Ünïcode hello\nUNI\nünï", {1, 3}},
      {"non-ASCII query never in ASCII lines", "é", "e\nE\nÉté", {3}},
      {"Greek final sigma folds like sigma", "σ", "ΟΔΟΣ\nοδος\nx", {1, 2}},
      {"ASCII query beside other scripts", "id", "日本語 ID\n日本語\nкириллица id", {1, 3}},
      {"special character after a raw hit", "ab", "ab ß\nß\nAB", {1, 3}},
      {"special character before a raw hit", "ab", "ß\nxx ab\n", {2}},
      {"empty text", "a", "", {}},
      {"text of line breaks", "a", "\n\n\n", {}},
  };
  // Each case is checked against both its hand-written numbers and the reference, so a wrong table
  // entry and a wrong search both show up.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CaselessQuery query(c.query);
    // A limit of 100 is above every case's hit count, so it never cuts these results.
    EXPECT_EQ(numbers(query.matchingLines(c.text, 100)), c.lines);
    EXPECT_EQ(numbers(query.matchingLines(c.text, 100)), foldingEveryLine(c.text, c.query, 100));
  }
}

TEST(CaselessQuery, GivesTheLinesThemselvesUpToTheLimit) {
  const CaselessQuery query("hit");
  const auto lines = query.matchingLines("hit one\r\nnone\nHIT two\nhit three", 2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "hit one\r");
  EXPECT_EQ(lines[1].number, 3u);
  EXPECT_EQ(lines[1].text, "HIT two");
  EXPECT_TRUE(query.matchingLines("hit", 0).empty());
}

// Texts built from the pieces where folding and bytes disagree, against
// folding every line.
TEST(CaselessQuery, AgreesWithFoldingOnMixedText) {
  const std::vector<std::string> pieces = {
      "a",      "A",      "s", "S", "ß", "ẞ",  "k",  "K", "\u212A", "i", "I", "\u0130", "\u0131", "\u0307", "f",
      "\uFB01", "\uFB00", "é", "É", "e", "\n", "\r", " ", "σ",      "Σ", "ς", "日",     "\u017F", "\u01F0", "j"};
  // The fixed seed makes all 3000 rounds the same on every run, so a failure repeats.
  std::mt19937 random(7);
  const auto draw = [&](std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += pieces[random() % pieces.size()];
    return out;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string query = draw(1 + random() % 3);
    // A draw of one to three pieces can be only spaces, CR or LF; such queries are skipped.
    if (query.find_first_not_of(" \n\r") == std::string::npos) continue;
    // The text is 0 to 39 pieces long, so an empty text is among the cases.
    const std::string text = draw(random() % 40);
    SCOPED_TRACE(testing::Message() << "query \"" << query << "\" text \"" << text << "\"");
    // ASSERT stops at the first disagreement, and the trace above prints the query and text that
    // caused it.
    ASSERT_EQ(numbers(CaselessQuery(query).matchingLines(text, 1000)), foldingEveryLine(text, query, 1000));
  }
}

// The search trusts that only these characters can fold into ASCII.
TEST(CaselessQuery, KnowsEveryCharacterThatFoldsIntoAscii) {
  // Each code point from U+0080 through U+10FFFF is folded by ICU with default folding; surrogate
  // code points are skipped because they are not characters on their own.
  for (UChar32 c = 0x80; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    icu::UnicodeString folded(c);
    folded.foldCase(U_FOLD_CASE_DEFAULT);
    bool ascii = false;
    // A fold counts as reaching ASCII if any UTF-16 unit of its result is below 0x80, as ß giving
    // "ss" or the Kelvin sign giving "k"; foldsToAscii must agree in both directions.
    for (int32_t i = 0; i < folded.length(); ++i) ascii = ascii || folded.charAt(i) < 0x80;
    if (ascii != foldsToAscii(static_cast<char32_t>(c))) FAIL() << "U+" << std::hex << c;
  }
  EXPECT_TRUE(foldsToAscii(U'ß'));
  EXPECT_TRUE(foldsToAscii(U'\u212A'));
  EXPECT_FALSE(foldsToAscii(U'é'));
  EXPECT_FALSE(foldsToAscii(U'a'));
}

}  // namespace
}  // namespace bv::text
