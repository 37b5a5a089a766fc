#include "core/text/graphemes.h"

#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace bv::text {
namespace {

const std::string kComposedE = "e\xCC\x81";  // e + U+0301
// Man, woman, girl, boy joined by U+200D.
const std::string kFamily =
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D"
    "\xF0\x9F\x91\xA6";
const std::string kFlagFR = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";        // regional indicators F R
const std::string kThumbsUpDark = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBF";  // with skin tone

struct CountCase {
  const char* name;
  std::string text;
  size_t count;
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class GraphemeCountTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(GraphemeCountTest, CountsUserPerceivedCharacters) {
  EXPECT_EQ(graphemeCount(GetParam().text), GetParam().count);
}

INSTANTIATE_TEST_SUITE_P(Cases, GraphemeCountTest,
                         ::testing::Values(CountCase{"Empty", "", 0}, CountCase{"Ascii", "hello", 5},
                                           CountCase{"CombiningMark", "caf" + kComposedE, 4},
                                           CountCase{"TwoCombiningMarks", "a\xCC\x81\xCC\xA3", 1},
                                           CountCase{"ZwjFamily", kFamily, 1}, CountCase{"SkinTone", kThumbsUpDark, 1},
                                           CountCase{"Flag", kFlagFR, 1}, CountCase{"TwoFlags", kFlagFR + kFlagFR, 2},
                                           CountCase{"CrLfIsOne", "a\r\nb", 3}, CountCase{"LfCrIsTwo", "\n\r", 2},
                                           CountCase{"Hangul", "\xE1\x84\x80\xE1\x85\xA1", 1},  // L + V jamo
                                           CountCase{"InvalidByteIsOne",
                                                     "a\xFF"
                                                     "b",
                                                     3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GraphemePrefixTest, CutsOnlyBetweenCharacters) {
  const std::string text = kComposedE + kFamily + kFlagFR + "\r\nz";
  EXPECT_EQ(graphemePrefix(text, 0), "");
  EXPECT_EQ(graphemePrefix(text, 1), kComposedE);
  EXPECT_EQ(graphemePrefix(text, 2), kComposedE + kFamily);
  EXPECT_EQ(graphemePrefix(text, 3), kComposedE + kFamily + kFlagFR);
  EXPECT_EQ(graphemePrefix(text, 4), kComposedE + kFamily + kFlagFR + "\r\n");
  EXPECT_EQ(graphemePrefix(text, 5), text);
  EXPECT_EQ(graphemePrefix(text, 100), text);
  EXPECT_EQ(graphemePrefix("", 3), "");
}

TEST(GraphemePrefixTest, RepairsInvalidInput) {
  EXPECT_EQ(graphemePrefix("a\xE2\x80"
                           "bc",
                           2),
            "a\xEF\xBF\xBD");
}

// The boundaries ICU's own character iterator finds in `text`.
std::vector<size_t> icuBoundaries(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> iterator(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  EXPECT_TRUE(U_SUCCESS(status));
  const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  iterator->setText(unicode);
  std::vector<size_t> boundaries;
  for (int32_t at = iterator->next(); at != icu::BreakIterator::DONE; at = iterator->next()) {
    boundaries.push_back(static_cast<size_t>(at));
  }
  return boundaries;
}

// ASCII text is split without ICU; every pair and the CR/LF triples must come
// out as ICU would split them (UTF-16 offsets equal byte offsets in ASCII).
TEST(GraphemeTest, AsciiTextSplitsAsICUSplitsIt) {
  std::vector<std::string> texts = {"\r\n\n", "\r\r\n", "\n\r\n", "\r\n\r\n", "a\r\n\r"};
  for (int first = 0; first < 0x80; ++first) {
    for (int second = 0; second < 0x80; ++second)
      texts.push_back({static_cast<char>(first), static_cast<char>(second)});
  }
  for (const std::string& text : texts) {
    const std::vector<size_t> boundaries = icuBoundaries(text);
    ASSERT_EQ(graphemeCount(text), boundaries.size()) << testing::PrintToString(text);
    for (size_t n = 0; n < boundaries.size(); ++n) {
      ASSERT_EQ(graphemePrefix(text, n + 1), text.substr(0, boundaries[n])) << testing::PrintToString(text);
    }
  }
}

TEST(GraphemeTest, ConcurrentCallsAgree) {
  const std::string text = kFamily + kComposedE + "abc" + kFlagFR;
  std::vector<std::thread> threads;
  std::vector<int> wrong(8, 0);
  for (size_t t = 0; t < wrong.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        if (graphemeCount(text) != 6 || graphemePrefix(text, 2) != kFamily + kComposedE) ++wrong[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int w : wrong) EXPECT_EQ(w, 0);
}

}  // namespace
}  // namespace bv::text
