/*
 * Checks trimWhitespace and trimWhitespaceAndNewlines against a table of inputs that lists the
 * expected result of each function, so every case also shows where the two differ. A second test
 * sweeps every ASCII code and compares the trimmed result with the Unicode category that ICU
 * reports for that code.
 */
#include "core/text/trim.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <ostream>
#include <string>

namespace bv::text {
namespace {

// One input with the expected result of each trim; the first keeps newline characters, so "\n x
// \r\n" comes back unchanged from it but as "x" from the second.
struct TrimCase {
  const char* name;
  std::string input;
  std::string whitespace;             // trimWhitespace
  std::string whitespaceAndNewlines;  // trimWhitespaceAndNewlines
};

// Makes gtest name a failing case by its name rather than by dumping its raw bytes.
void PrintTo(const TrimCase& c, std::ostream* os) { *os << c.name; }

class TrimTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimTest, TrimsBothEndsOnly) {
  const TrimCase& c = GetParam();
  EXPECT_EQ(trimWhitespace(c.input), c.whitespace);
  EXPECT_EQ(trimWhitespaceAndNewlines(c.input), c.whitespaceAndNewlines);
}

const std::string kNBSP = "\xC2\xA0";
const std::string kIdeographicSpace = "\xE3\x80\x80";
const std::string kZeroWidthSpace = "\xE2\x80\x8B";
const std::string kNEL = "\xC2\x85";
const std::string kLineSeparator = "\xE2\x80\xA8";
const std::string kParagraphSeparator = "\xE2\x80\xA9";

// Trimming stops at the first character that is not whitespace: a zero-width space, a combining
// mark after a space or an invalid byte is kept, along with any spaces beyond it, while spaces
// outside an invalid byte still go, as SpaceBeforeInvalidTrimmed shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrimTest,
    ::testing::Values(TrimCase{"Empty", "", "", ""}, TrimCase{"OnlySpaces", " \t ", "", ""},
                      TrimCase{"InnerKept", "  a \t b  ", "a \t b", "a \t b"},
                      TrimCase{"NoBreakAndIdeographicSpaces", kNBSP + "x" + kIdeographicSpace, "x", "x"},
                      TrimCase{"ZeroWidthSpaceIsNotWhitespace", kZeroWidthSpace + "x ", kZeroWidthSpace + "x",
                               kZeroWidthSpace + "x"},
                      TrimCase{"NewlinesOnlyForSecondTrim", "\n x \r\n", "\n x \r\n", "x"},
                      TrimCase{"VerticalTabFormFeed", "\v\fx\f", "\v\fx\f", "x"},
                      TrimCase{"UnicodeNewlines", kNEL + kLineSeparator + "x" + kParagraphSeparator,
                               kNEL + kLineSeparator + "x" + kParagraphSeparator, "x"},
                      TrimCase{"CombiningMarkAfterSpaceStops", "x \xCC\x81", "x \xCC\x81", "x \xCC\x81"},
                      TrimCase{"InvalidBytesKept", "\xFF \x80", "\xFF \x80", "\xFF \x80"},
                      TrimCase{"SpaceBeforeInvalidTrimmed", " \xFF ", "\xFF", "\xFF"}),
    [](const auto& info) { return std::string(info.param.name); });

// ASCII is classified without ICU's property tables; each character must be
// trimmed exactly when its Unicode category makes it whitespace.
TEST(TrimTest, AsciiWhitespaceFollowsUnicodeCategories) {
  for (int c = 0; c < 0x80; ++c) {
    const std::string around(1, static_cast<char>(c));
    // Tab is added by hand because its ICU type is not U_SPACE_SEPARATOR; codes 0x0A to 0x0D,
    // which include vertical tab and form feed, count only for the second trim.
    const bool space = c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR;
    const bool newline = c >= 0x0A && c <= 0x0D;
    // Putting the character on both sides tests leading and trailing trimming at once, e.g. for c
    // = 0x20 the text " x " must come back as "x".
    const std::string text = around + "x" + around;
    EXPECT_EQ(trimWhitespace(text), space ? "x" : text) << c;
    EXPECT_EQ(trimWhitespaceAndNewlines(text), space || newline ? "x" : text) << c;
  }
}

}  // namespace
}  // namespace bv::text
