#include "core/text/utf8.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace bv::text {
namespace {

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
  EXPECT_EQ(isValidUTF8(c.input), c.input == c.repaired);
  EXPECT_TRUE(isValidUTF8(toValidUTF8(c.input)));
}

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

}  // namespace
}  // namespace bv::text
