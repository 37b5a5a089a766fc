#include "core/text/case.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <string>

namespace bv::text {
namespace {

TEST(CaseTest, FoldCaseUsesFullFolding) {
  EXPECT_EQ(foldCase("Stra\xC3\x9F"
                     "e"),
            "strasse");                                         // ß → ss
  EXPECT_EQ(foldCase("\xC4\xB0"), "i\xCC\x87");                 // İ → i + U+0307
  EXPECT_EQ(foldCase("\xCE\xA3\xCF\x82"), "\xCF\x83\xCF\x83");  // Σς → σσ
  EXPECT_EQ(foldCase("MASSE"), foldCase("Ma\xC3\x9F"
                                        "e"));
}

TEST(CaseTest, FoldForSearchDropsAccentsAndCaseLikeTheFileIndex) {
  const std::pair<std::string, std::string> cases[] = {
      {"M\u00FCller.pdf", "muller.pdf"},   // precomposed ü
      {"Mu\u0308ller", "muller"},          // u + combining diaeresis
      {"STRA\u00DFE", "strasse"},          // ß folds to ss
      {"\uFB01le", "file"},                // the ﬁ ligature decomposes
      {"\u00C5ngstr\u00F6m", "angstrom"},  // Å, ö
      {"\u0130stanbul", "istanbul"},       // İ: the dot above goes
      {"\u00C6r\u00F8", "\u00E6r\u00F8"},  // letters of their own stay
      {"Cre\u0300me", "creme"},
  };
  for (const auto& [raw, folded] : cases) EXPECT_EQ(foldForSearch(raw), folded) << raw;

  // Long text folds in parts, split before ASCII: marks, ligatures and
  // letters of other scripts far apart and next to long ASCII runs.
  const std::string run(40, 'A');
  EXPECT_EQ(foldForSearch(run + "e\u0301" + run + "\uFB01" + run + "\u00DF"),
            std::string(40, 'a') + "e" + std::string(40, 'a') + "fi" + std::string(40, 'a') + "ss");
  EXPECT_EQ(foldForSearch("\u0301" + run + "\u00D8X\u0308Y" + run + "\u03A3"),
            std::string(40, 'a') + "\u00F8xy" + std::string(40, 'a') + "\u03C3");
}

// Turkish lower-cases I to a dotless ı; the results must not follow it.
class TurkishDefaultLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
    ASSERT_TRUE(U_SUCCESS(status));
  }
  void TearDown() override {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(saved_, status);
  }

 private:
  icu::Locale saved_ = icu::Locale::getDefault();
};

TEST_F(TurkishDefaultLocale, LowercasedAndFoldCaseIgnoreIt) {
  EXPECT_EQ(foldCase("I"), "i");
  EXPECT_EQ(lowercased("TITLE I"), "title i");
  EXPECT_EQ(lowercased("\xC4\xB0"), "i\xCC\x87");
  EXPECT_EQ(lowercased("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");  // ÉTÉ
  EXPECT_EQ(lowercased("Stra\xC3\x9F"
                       "e"),
            "stra\xC3\x9F"
            "e");  // ß stays
}

// ASCII is lowered without ICU; every character must come out as ICU's root
// locale lowers it, alone and beside a character that sends the text to ICU.
TEST(CaseTest, AsciiLowersAsTheRootLocaleDoes) {
  for (int c = 0; c < 0x80; ++c) {
    const std::string ascii(1, static_cast<char>(c));
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(ascii);
    std::string expected;
    unicode.toLower(icu::Locale::getRoot()).toUTF8String(expected);
    EXPECT_EQ(lowercased(ascii), expected) << c;
    EXPECT_EQ(lowercased(ascii + "\xC3\x89"), expected + "\xC3\xA9") << c;
  }
  EXPECT_EQ(lowercased("\xE2\x84\xAA"), "k");  // KELVIN SIGN lowers to an ASCII letter
}

TEST(CaseTest, InvalidBytesBecomeReplacementCharacters) {
  EXPECT_EQ(lowercased("A\xFF"), "a\xEF\xBF\xBD");
  EXPECT_EQ(foldCase("A\xFF"), "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace bv::text
