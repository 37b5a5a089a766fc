/*
 * Tests plainText, which removes control, text-direction and invisible format characters, and
 * either turns line breaks into spaces or keeps them as '\n'. It also tests firstHiddenCharacter,
 * which gives the first character plainText would remove or replace.
 */
#include "core/text/plain_text.h"

#include <gtest/gtest.h>

namespace bv::text {
namespace {

TEST(PlainText, RemovesWhatHidesOrReordersText) {
  struct Case {
    std::string text;
    std::string oneLine;
    std::string lines;
    // Empty when nothing is hidden; for an invalid byte it is U+FFFD, and a CR counts even though
    // kept mode only turns it into '\n'.
    std::optional<char32_t> hidden;  // with line breaks kept
  };
  const Case cases[] = {
      {"plain text", "plain text", "plain text", std::nullopt},
      {"a\x07"
       "b\x1b[31mc\x7f",
       "ab[31mc", "ab[31mc", U'\x07'},
      {std::string("nul\0byte", 8), "nulbyte", "nulbyte", U'\0'},
      {"c1\xC2\x85\xC2\x9B.", "c1.", "c1.", U'\x85'},
      // Every text-direction control.
      {"\xD8\x9C\u200E\u200F\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069x", "x", "x", U'\x061C'},
      // Other invisible format characters, the tag characters among them.
      {"\uFEFFzero\u200Bwidth\u2060\u00AD\U000E0041", "zerowidth", "zerowidth", U'\uFEFF'},
      // Joiners stay: emoji sequences and scripts need them.
      {"\xF0\x9F\x91\xA9\u200D\xF0\x9F\x92\xBB \u0915\u094D\u200C\u0937",
       "\xF0\x9F\x91\xA9\u200D\xF0\x9F\x92\xBB "
       "\u0915\u094D\u200C\u0937",
       "\xF0\x9F\x91\xA9\u200D\xF0\x9F\x92\xBB \u0915\u094D\u200C\u0937", std::nullopt},
      {"one\ntwo", "one two", "one\ntwo", std::nullopt},
      {"one\r\ntwo\rthree\u2028four\u2029five", "one two three four five", "one\ntwo\nthree\nfour\nfive", U'\r'},
      {"tab\there", "tab here", "tab here", U'\t'},
      {"bad \xFF byte", "bad \uFFFD byte", "bad \uFFFD byte", U'\uFFFD'},
  };
  // A tab becomes a space in both modes, while CR, CRLF, U+2028 and U+2029 each become a single
  // line break in kept mode.
  for (const auto& c : cases) {
    EXPECT_EQ(plainText(c.text, LineBreaks::asSpace), c.oneLine) << c.text;
    EXPECT_EQ(plainText(c.text, LineBreaks::kept), c.lines) << c.text;
    EXPECT_EQ(firstHiddenCharacter(c.text, LineBreaks::kept), c.hidden) << c.text;
  }
  // Under asSpace a '\n' counts as hidden, since it becomes a space.
  EXPECT_EQ(firstHiddenCharacter("one\ntwo", LineBreaks::asSpace), U'\n');
}

}  // namespace
}  // namespace bv::text
