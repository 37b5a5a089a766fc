/*
 * Checks toValidUTF8 and isValidUTF8 together: each table case gives an input and its repaired
 * form, isValidUTF8 must hold exactly when repair changes nothing, and repaired output must always
 * validate. A second test puts valid and faulty byte pieces after ASCII runs of many lengths, so
 * they land at varying offsets from the word-at-a-time scan.
 */
#include "core/text/utf8.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace bv::text {
namespace {

// UTF-8 encoding of U+FFFD, the replacement character that repair writes.
const std::string kFFFD = "\xEF\xBF\xBD";

struct RepairCase {
  const char* name;
  std::string input;
  std::string repaired;
};

void PrintTo(const RepairCase& c, std::ostream* os) { *os << c.name; }

class UTF8RepairTest : public ::testing::TestWithParam<RepairCase> {};

TEST_P(UTF8RepairTest, ReplacesEachIllFormedSubpart) {
  const RepairCase& c = GetParam();
  EXPECT_EQ(toValidUTF8(c.input), c.repaired);
  // Ties the two functions: any case whose repair differs from its input must also be rejected by
  // isValidUTF8.
  EXPECT_EQ(isValidUTF8(c.input), c.input == c.repaired);
  EXPECT_TRUE(isValidUTF8(toValidUTF8(c.input)));
}

// A sequence cut off, at the end or before ASCII, becomes one replacement, while each byte of the
// overlong, surrogate and above-maximum forms becomes its own; AsciiWithNul gives the length 3 so
// the NUL byte is part of the string.
INSTANTIATE_TEST_SUITE_P(
    Cases, UTF8RepairTest,
    ::testing::Values(RepairCase{"Empty", "", ""},
                      RepairCase{"AsciiWithNul", std::string("a\0b", 3), std::string("a\0b", 3)},
                      RepairCase{"ValidMultibyte", "h\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x98\x80",
                                 "h\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x98\x80"},
                      RepairCase{"TruncatedAtEnd", "ab\xE2\x80", "ab" + kFFFD},
                      RepairCase{"TruncatedFourByteBeforeAscii", "\xF0\x9F\x98x", kFFFD + "x"},
                      RepairCase{"StrayContinuationBytes", "a\x80\x80z", "a" + kFFFD + kFFFD + "z"},
                      RepairCase{"OverlongSlash", "\xC0\xAF", kFFFD + kFFFD},
                      RepairCase{"OverlongThreeByteNul", "\xE0\x80\x80", kFFFD + kFFFD + kFFFD},
                      RepairCase{"Surrogate", "\xED\xA0\x80", kFFFD + kFFFD + kFFFD},
                      RepairCase{"AboveMaxCodePoint", "\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},
                      RepairCase{"InvalidByteFF", "x\xFFy", "x" + kFFFD + "y"}),
    [](const auto& info) { return std::string(info.param.name); });

// Long ASCII runs are checked a word at a time: a fault at any offset from
// such a run, and a sequence split across its words, must still count.
TEST(UTF8Validity, HoldsAnywhereAfterAsciiRuns) {
  // The flag is the expected isValidUTF8 result for the whole text, since the padding around each
  // piece is plain ASCII.
  const std::vector<std::pair<std::string, bool>> pieces = {
      {"\xC3\xA9", true},  {"\xF0\x9F\x98\x80", true}, {"\xE2\x80", false},         {"\x80", false},
      {"\xC0\xAF", false}, {"\xED\xA0\x80", false},    {"\xF4\x90\x80\x80", false}, {"\xFF", false},
  };
  for (const auto& [piece, valid] : pieces) {
    // Lengths 0 through 17 move each piece across every offset of a scan word, and let a multibyte
    // piece straddle a word boundary; after = 0 leaves the piece as the last bytes.
    for (std::size_t before = 0; before <= 17; ++before) {
      for (std::size_t after : {0u, 1u, 9u}) {
        const std::string text = std::string(before, 'a') + piece + std::string(after, 'b');
        EXPECT_EQ(isValidUTF8(text), valid) << before << " bytes before, " << after << " after";
      }
    }
  }
}

}  // namespace
}  // namespace bv::text
