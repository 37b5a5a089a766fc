#include "core/text/graphemes.h"

#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/text/character_classes.h"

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

// The byte offsets of the boundaries ICU's own character iterator finds in
// valid UTF-8 `text`, after its start.
std::vector<size_t> icuBoundaries(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> iterator(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  EXPECT_TRUE(U_SUCCESS(status));
  icu::LocalUTextPointer utext(utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
  iterator->setText(utext.getAlias(), status);
  EXPECT_TRUE(U_SUCCESS(status));
  std::vector<size_t> boundaries;
  for (int32_t at = iterator->next(); at != icu::BreakIterator::DONE; at = iterator->next()) {
    boundaries.push_back(static_cast<size_t>(at));
  }
  return boundaries;
}

// Fails unless graphemeCount and graphemePrefix split `text` where ICU does.
void expectSplitAsICU(const std::string& text) {
  const std::vector<size_t> boundaries = icuBoundaries(text);
  ASSERT_EQ(graphemeCount(text), boundaries.size()) << testing::PrintToString(text);
  for (size_t n = 0; n < boundaries.size(); ++n) {
    ASSERT_EQ(graphemePrefix(text, n + 1), text.substr(0, boundaries[n])) << testing::PrintToString(text);
    // A limit one byte short of the character's end leaves it out.
    ASSERT_EQ(graphemePrefix(text, n + 1, boundaries[n] - 1), text.substr(0, n == 0 ? 0 : boundaries[n - 1]))
        << testing::PrintToString(text);
  }
}

// ASCII text is split without the class table; every pair and the CR/LF
// triples must come out as ICU would split them.
TEST(GraphemeTest, AsciiTextSplitsAsICUSplitsIt) {
  std::vector<std::string> texts = {"\r\n\n", "\r\r\n", "\n\r\n", "\r\n\r\n", "a\r\n\r"};
  for (int first = 0; first < 0x80; ++first) {
    for (int second = 0; second < 0x80; ++second)
      texts.push_back({static_cast<char>(first), static_cast<char>(second)});
  }
  for (const std::string& text : texts) expectSplitAsICU(text);
}

std::string utf8(const std::vector<UChar32>& codePoints) {
  icu::UnicodeString text;
  for (UChar32 c : codePoints) text.append(c);
  std::string out;
  return text.toUTF8String(out);
}

// Code points of every distinct class and flag set in the table (the first
// two of each), so that every rule meets every kind of character.
std::vector<std::vector<UChar32>> samplesOfEachClass() {
  std::map<uint16_t, std::vector<UChar32>> byClass;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    if (U_IS_SURROGATE(c)) continue;
    auto& samples = byClass[detail::characterClass(static_cast<char32_t>(c))];
    if (samples.size() < 2) samples.push_back(c);
  }
  std::vector<std::vector<UChar32>> out;
  for (auto& [kind, samples] : byClass) out.push_back(samples);
  return out;
}

// Every rule has a context of at most three code points but the emoji, flag
// and conjunct sequences; those are met by the longer random texts.
TEST(GraphemeTest, SplitsAsICUSplitsEveryKindOfCharacter) {
  const std::vector<std::vector<UChar32>> samples = samplesOfEachClass();
  ASSERT_GT(samples.size(), 14u);  // more than the break classes alone: the flags are there
  for (const auto& a : samples) {
    for (const auto& b : samples) {
      for (const auto& c : samples) expectSplitAsICU(utf8({a[0], b[0], c.back()}));
    }
  }
  std::mt19937 random(20240501);
  std::vector<UChar32> all;
  for (const auto& kind : samples) all.insert(all.end(), kind.begin(), kind.end());
  std::uniform_int_distribution<size_t> pick(0, all.size() - 1), length(4, 12);
  for (int i = 0; i < 5000; ++i) {
    std::vector<UChar32> text(length(random));
    for (UChar32& c : text) c = all[pick(random)];
    expectSplitAsICU(utf8(text));
  }
}

// The long sequences, and the text repaired before it is split.
TEST(GraphemeTest, SplitsSequencesAsICUSplitsThem) {
  const std::string ka = "\xE0\xA4\x95", virama = "\xE0\xA5\x8D", nukta = "\xE0\xA4\xBC", zwj = "\xE2\x80\x8D";
  for (const std::string& text :
       {ka + virama + ka, ka + nukta + virama + zwj + ka + virama + ka, ka + ka + virama, ka + virama + "a" + ka,
        kFamily + zwj + kFamily, kFlagFR + kFlagFR + kFlagFR.substr(0, 4), "\xD8\x80" + kFlagFR + kFlagFR.substr(0, 4),
        kThumbsUpDark + zwj + kThumbsUpDark}) {
    expectSplitAsICU(text);
  }
  EXPECT_EQ(graphemeCount("\xE2\x80" + kComposedE), 2u);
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
