/*
 * Checks the text form of a reader's answer. encodeReaderAnswer and decodeReaderAnswer must
 * round-trip rows, lines and failures under a given decimal mark. Decoding must throw ReaderFailed
 * of kind damaged for anything off the documented form. One chain test feeds a parsed line through
 * the codec, then EvidenceEditorModel and selectEvidenceMetrics, to show that the double sent
 * equals the file's number. Further tests cover the decimal-mark command argument, the stripping
 * of hidden characters, and the screen-pixel blob with its size limit.
 */
#include "evidence/evidence_reader_answer.h"

#include <gtest/gtest.h>

#include "evidence/evidence_metrics.h"
#include "evidence/evidence_review_model.h"
#include "evidence/local_evidence_parser.h"
#include "evidence_printers.h"

namespace bv {
namespace {

using metric_number::DecimalMark;

// Four answer shapes are tried: rows with a left-out count, asking rows with doubt, source and the
// Windows-1252 flag, plain lines including an empty one, and a bare failure.
TEST(ReaderAnswer, WhatTheReaderWritesReadsBack) {
  ReaderAnswer rows;
  // The second label holds quotes and a space, so the encoder must escape it. That row also has an
  // empty value, and the third has a negative value and no unit.
  rows.rows = {{"Visitors", "1200", "count", ""}, {"a b \"x\"", "", "%", ""}, {"Rate", "-0.25", "", ""}};
  rows.rowsLeftOut = 7;
  ReaderAnswer doubted;
  // Each row with a doubt has an empty value, which the decoder requires. The third source is
  // exactly 120 characters, the longest the decoder accepts, since 121 is refused below.
  doubted.rows = {{"Umsatz 1,2 Billion", "", "", "", std::nullopt, "check this number"},
                  {"Quote", "", "USD", "", std::nullopt, "value in % but unit USD", "Quote 12,5 % USD"},
                  {"Nord", "", "", "", std::nullopt, "check this number", std::string(120, 'n')}};
  doubted.readAsWindows1252 = true;
  ReaderAnswer lines;
  lines.lines = {"Revenue 5", ""};
  ReaderAnswer failure;
  failure.failure = ReaderFailure::notPDF;
  for (const auto& answer : {rows, doubted, lines, failure}) {
    // Equality covers the whole ReaderAnswer, so a field dropped or altered anywhere in the codec
    // fails here.
    EXPECT_EQ(decodeReaderAnswer(encodeReaderAnswer(answer), DecimalMark::period), answer);
  }
  // With the comma mark, values travel in comma form. The fifth field of the first row is its
  // other reading, "1,234" beside "1234".
  ReaderAnswer german;
  german.rows = {{"Kunden", "1234", "", "", "1,234"},
                 {"Umsatz", "1234,56", "", ""},
                 {"Tiny", "0,00005", "", ""},
                 // Every digit in place, however small the value.
                 {"Winzig", "0," + std::string(300, '0') + "15", "", ""}};
  EXPECT_EQ(decodeReaderAnswer(encodeReaderAnswer(german), DecimalMark::comma), german);
}

// decimalArgument and decimalFromArgument must invert each other for both marks. The literal
// "--decimal=," must be refused, so the mark does not travel as its own character.
TEST(ReaderAnswer, TheConventionTravelsAsAnArgument) {
  for (const auto mark : {DecimalMark::period, DecimalMark::comma})
    EXPECT_EQ(decimalFromArgument(decimalArgument(mark)), mark);
  EXPECT_FALSE(decimalFromArgument("--decimal=,"));
}

// Read in the user's convention, sent through the answer, shown and read
// back by the review: the number that leaves is the number in the file.
TEST(ReaderAnswer, NumbersGoThroughTheReviewUnchanged) {
  // Each case holds the mark to read with, the line the local parser reads, the value text
  // expected after the codec, and the double expected out of selectEvidenceMetrics.
  struct Case {
    DecimalMark mark;
    std::string line;
    std::string shown;
    double sent;
  };
  // Grouping is dropped and the passed mark decides the form. For example, "1.234,56" read with
  // comma shows "1234,56", and the same digits read with period still show "1234.56". The
  // 0.30000000000000004 case must equal 0.1 + 0.2 exactly.
  const std::vector<Case> cases = {
      {DecimalMark::comma, "Umsatz: 1.234,56 USD", "1234,56", 1234.56},
      {DecimalMark::period, "Revenue: 1,234.56 USD", "1234.56", 1234.56},
      {DecimalMark::comma, "Rate 0,1 usd", "0,1", 0.1},
      {DecimalMark::period, "Rate 0.30000000000000004 usd", "0.30000000000000004", 0.1 + 0.2},
      {DecimalMark::comma, "Umsatz 1.234,56 USD", "1234,56", 1234.56},
      {DecimalMark::period, "Revenue 1.234,56 USD", "1234.56", 1234.56},
      {DecimalMark::comma, "Klein 0,00005 usd", "0,00005", 0.00005},
      {DecimalMark::comma, "Klein 0,000001 usd", "0,000001", 0.000001},
      {DecimalMark::period, "Small 0.0000015 usd", "0.0000015", 0.0000015},
      {DecimalMark::comma,
       "Minus \xE2\x88\x92"
       "3,5 usd",
       "-3,5", -3.5},
  };
  // Each case takes the full path: parse, encode, decode, review model, then selection.
  for (const auto& c : cases) {
    ReaderAnswer answer;
    answer.rows = LocalEvidenceParser::fieldsFromLines({c.line}, c.mark, "");
    const auto rows = decodeReaderAnswer(encodeReaderAnswer(answer), c.mark).rows;
    ASSERT_EQ(rows.size(), 1u) << c.line;
    EXPECT_EQ(rows[0].valueText, c.shown) << c.line;
    const auto item = LocalEvidenceItem::make(LocalEvidenceSourceKind::pdf, "a.pdf", rows);
    EvidenceEditorModel editor(item, {}, c.mark);
    // The review must find nothing to ask about the one row, or it would not be sent.
    EXPECT_FALSE(editor.rowProblem(0)) << c.line;
    const auto selection = selectEvidenceMetrics(editor.rows(), c.mark);
    ASSERT_EQ(selection.metrics.size(), 1u) << c.line;
    // Exact equality on doubles, not DOUBLE_EQ, so any rounding in any step fails the case.
    EXPECT_EQ(selection.metrics[0].value, c.sent) << c.line;
  }
  // A value that reads two ways leaves only once the user has picked.
  ReaderAnswer answer;
  // With the comma mark, "1.234" can be the whole number 1234 or the decimal 1.234. The parser
  // keeps both readings on one row.
  answer.rows = LocalEvidenceParser::fieldsFromLines({"Kunden: 1.234 usd"}, DecimalMark::comma, "");
  const auto item = LocalEvidenceItem::make(LocalEvidenceSourceKind::pdf, "a.pdf",
                                            decodeReaderAnswer(encodeReaderAnswer(answer), DecimalMark::comma).rows);
  // Picking the first reading sends 1234 and picking the second sends 1.234.
  for (const auto& [second, sent] : {std::pair(false, 1234.0), std::pair(true, 1.234)}) {
    // A fresh editor on each pass keeps the previous pass's pick from carrying over.
    EvidenceEditorModel editor(item, {}, DecimalMark::comma);
    // Before any pick, the row is not sent and is listed in leftBehind by its label.
    EXPECT_EQ(selectEvidenceMetrics(editor.rows(), DecimalMark::comma).leftBehind, std::vector<std::string>{"Kunden"});
    editor.pickReading(0, second);
    const auto selection = selectEvidenceMetrics(editor.rows(), DecimalMark::comma);
    ASSERT_EQ(selection.metrics.size(), 1u);
    EXPECT_EQ(selection.metrics[0].value, sent);
  }
}

// What no reader of ours writes is kept out of the app: hidden characters
// leave labels, units and lines; values must be exactly the parser's.
TEST(ReaderAnswer, HostileTextIsMadePlain) {
  // The label and unit are pasted into the JSON unescaped, so the escapes in the raw strings reach
  // the decoder as JSON escapes.
  const auto row = [](const std::string& label, const std::string& unit) {
    return R"({"rowsLeftOut":0,"rows":[{"label":")" + label + R"(","value":"5","unit":")" + unit + R"("}]})";
  };
  // JSON texts: the escapes reach the decoder as they are.
  const std::vector<std::tuple<std::string, std::string, std::string, std::string>> cases = {
      {R"(Rev\u0000enue)", "usd", "Revenue", "usd"},
      {R"(\u202Eeunever\u202C)", R"(u\u200Esd)", "eunever", "usd"},
      {R"(A\u0007\u001b[31mB\u007F\u0085\u009b)", R"(\u2066%\u2069)", "A[31mB", "%"},
      {R"(Line\nbreak\ttab\r\nend)", R"(count\u061C)", "Line break tab end", "count"},
      {R"(\uFEFFLabel\u2028next)", R"(\u202Ausd)", "Label next", "usd"},
  };
  // Each tuple holds a label and unit as JSON text, then the plain forms expected. Breaks and tabs
  // become single spaces, as in "Line break tab end", where the CR LF pair gives one space. Other
  // control and format characters vanish, leaving "A[31mB".
  for (const auto& [label, unit, plainLabel, plainUnit] : cases) {
    const auto rows = decodeReaderAnswer(row(label, unit), DecimalMark::period).rows;
    ASSERT_EQ(rows.size(), 1u) << label;
    EXPECT_EQ(rows[0].label, plainLabel);
    EXPECT_EQ(rows[0].unit, plainUnit);
  }
  // Lines are cleaned the same way. A line holding only a dropped character becomes empty but
  // stays in the list, keeping the count at two.
  const auto lines =
      decodeReaderAnswer(R"({"lines":["Revenue\u0000 \u202E5\u001b", "\u0085"]})", DecimalMark::period).lines;
  EXPECT_EQ(lines, (std::vector<std::string>{"Revenue 5", ""}));
  // An asking row's source text is cleaned too, its newline becoming a space and its hidden
  // characters going.
  const auto asked =
      decodeReaderAnswer(R"({"rowsLeftOut":0,"rows":[{"label":"A","value":"","unit":"","doubt":"check this number",)"
                         R"("source":"A\u202E 5\u001b\nB"}]})",
                         DecimalMark::period);
  ASSERT_EQ(asked.rows.size(), 1u);
  EXPECT_EQ(asked.rows[0].sourceText, "A 5 B");
}

// A section's scale travels with the row that asks because of it.
TEST(ReaderAnswer, SectionScaleRoundTrips) {
  ReaderAnswer answer;
  // Value and unit are empty, as a row carrying a doubt must have.
  EvidenceField row{"Umsatz Nord", "", "", ""};
  row.doubt = "check this number";
  row.sourceText = "Umsatz Nord;4,7";
  // The fields are the scale's words, its power of ten and the file's value text, in the order
  // PrintTo reads them. All three must survive the round trip.
  row.scale = SectionScale{"Mio. \xE2\x82\xAC", 6, "4,7"};
  answer.rows.push_back(row);
  EXPECT_EQ(decodeReaderAnswer(encodeReaderAnswer(answer), DecimalMark::comma), answer);
}

// The numbers a row offers come back as written, within the reader's
// bounds; offers beside a row that does not ask, or in another form, are
// the file's "damaged".
TEST(ReaderAnswer, ChoicesRoundTripWithinBounds) {
  ReaderAnswer answer;
  // This row asks with a doubt and its source, so it may carry choices.
  EvidenceField row{"Kunden", "", "", "", std::nullopt, "several numbers: pick one", "Kunden;310;325"};
  // The second column is 32 characters, the most allowed, since 33 is damaged below. Its value is
  // a negative in comma form with a unit.
  row.choices = {{"KW 50", "310", ""}, {std::string(32, 'k'), "-0,5", "percent"}};
  answer.rows.push_back(row);
  const std::string encoded = encodeReaderAnswer(answer);
  EXPECT_EQ(decodeReaderAnswer(encoded, DecimalMark::comma), answer);
  // Returns true only for a ReaderFailed of kind damaged. A decode that succeeds, or fails with
  // another kind, gives false.
  const auto damaged = [](const std::string& text) {
    try {
      decodeReaderAnswer(text, DecimalMark::comma);
    } catch (const ReaderFailed& failed) {
      return failed.failure() == ReaderFailure::damaged;
    }
    return false;
  };
  // Prefix of a row with an empty value and a doubt, left open at "choices". Each bad case appends
  // the list and closes the JSON.
  const std::string asking = R"({"rowsLeftOut":0,"rows":[{"label":"A","value":"","unit":"","doubt":"d","choices":)";
  std::string tooMany = "[";
  // Builds kMaxChoices + 1 offers, one past the bound.
  for (std::size_t i = 0; i <= LocalEvidenceParser::kMaxChoices; ++i) {
    tooMany += std::string(i ? "," : "") + R"({"column":"","value":"1","unit":""})";
  }
  tooMany += "]";
  // Refused, in order: choices beside a row with a value, an empty list, a period-form value under
  // the comma mark, an empty value, a 33-character column, and one offer too many.
  for (
      const std::string& bad : std::vector<std::string>{
          R"({"rowsLeftOut":0,"rows":[{"label":"A","value":"1","unit":"","choices":[{"column":"","value":"1","unit":""}]}]})",
          asking + R"([]}]})",
          asking + R"([{"column":"","value":"1.5","unit":""}]}]})",
          asking + R"([{"column":"","value":"","unit":""}]}]})",
          asking + R"([{"column":")" + std::string(33, 'k') + R"(","value":"1","unit":""}]}]})",
          asking + tooMany + "}]}",
      }) {
    // A message shows which text was wrongly taken.
    EXPECT_TRUE(damaged(bad)) << bad;
  }
}

// An answer not of the documented form is the file's "damaged", whatever it
// holds: a reader that writes it is not trusted further.
TEST(ReaderAnswer, AnythingElseIsDamaged) {
  // Builds one row object with its three text fields pasted in unescaped.
  const auto row = [](const std::string& label, const std::string& value, const std::string& unit) {
    return R"({"label":")" + label + R"(","value":")" + value + R"(","unit":")" + unit + R"("})";
  };
  std::string tooMany = R"({"rowsLeftOut":0,"rows":[)";
  // kMaxRows + 1 rows, one past the bound.
  for (std::size_t i = 0; i <= LocalEvidenceParser::kMaxRows; ++i) tooMany += (i ? "," : "") + row("A", "1", "");
  tooMany += "]}";
  // Refused here are a missing or negative rowsLeftOut, an empty or 81-character label, and values
  // not in the parser's exact output form. That form rules out grouping, a plus sign, leading or
  // trailing zeros, exponents, a bare point, negative zero, spaces and other digits. It also
  // excludes 1e15 and 1000000000000000, though both would parse.
  const std::vector<std::string> answers = {
      "",
      "not json",
      "[]",
      R"({"failure":"explode"})",
      R"({"failure":1})",
      R"({"rows":[]})",
      R"({"rows":[],"rowsLeftOut":-1})",
      R"({"rows":[)" + row("", "1", "") + R"(],"rowsLeftOut":0})",
      R"({"rows":[)" + row(std::string(81, 'x'), "1", "") + R"(],"rowsLeftOut":0})",
      // Values other than the parser's own form of a number.
      R"({"rows":[)" + row("A", "12,34", "") + R"(],"rowsLeftOut":0})",
      R"({"rows":[)" + row("A", "1,234", "") + R"(],"rowsLeftOut":0})",
      R"({"rows":[)" + row("A", "1 234", "") + R"(],"rowsLeftOut":0})",
      R"({"rows":[)" + row("A", "+5", "") + R"(],"rowsLeftOut":0})",
      R"({"rows":[)" + row("A", "+-5", "") + R"(],"rowsLeftOut":0})",
      R"({"rows":[)" + row("A", "05", "") + R"(],"rowsLeftOut":0})",
      R"({"rows":[)" + row("A", "1.50", "") + R"(],"rowsLeftOut":0})",
      R"({"rows":[)" + row("A", "1e3", "") + R"(],"rowsLeftOut":0})",
      R"({"rows":[)" + row("A", "5e-05", "") + R"(],"rowsLeftOut":0})",
      R"({"rows":[)" + row("A", "0." + std::string(330, '0') + "1", "") + R"(],"rowsLeftOut":0})",
      R"({"rows":[)" + row("A", ".5", "") + R"(],"rowsLeftOut":0})",
      R"({"rows":[)" + row("A", "-0", "") + R"(],"rowsLeftOut":0})",
      R"({"rows":[)" + row("A", " 5", "") + R"(],"rowsLeftOut":0})",
      R"({"rows":[)" + row("A", "5\u202E", "") + R"(],"rowsLeftOut":0})",
      R"({"rows":[)" + row("A", "\u0665", "") + R"(],"rowsLeftOut":0})",
      R"({"rows":[)" + row("A", "1e15", "") + R"(],"rowsLeftOut":0})",
      R"({"rows":[)" + row("A", "1000000000000000", "") + R"(],"rowsLeftOut":0})",
      R"({"rows":[{"label":"A","value":"1","unit":"","other":"1"}],"rowsLeftOut":0})",
      R"({"rows":[{"label":"A","value":"","unit":"","other":"1"}],"rowsLeftOut":0})",
      R"({"rows":[{"label":"A","value":"1","unit":"","other":"1,5"}],"rowsLeftOut":0})",
      R"({"rows":[{"label":"A","value":"1","unit":"","other":5}],"rowsLeftOut":0})",
      // A doubt only beside an empty value, in words of a label's size.
      R"({"rows":[{"label":"A","value":"1","unit":"","doubt":"check this number"}],"rowsLeftOut":0})",
      R"({"rows":[{"label":"A","value":"","unit":"","doubt":""}],"rowsLeftOut":0})",
      R"({"rows":[{"label":"A","value":"","unit":"","doubt":")" + std::string(81, 'd') + R"("}],"rowsLeftOut":0})",
      // What the file said, only beside a row that asks, in at most 120 characters.
      R"({"rows":[{"label":"A","value":"","unit":"","source":"A 5"}],"rowsLeftOut":0})",
      R"({"rows":[{"label":"A","value":"","unit":"","doubt":"check this number","source":""}],"rowsLeftOut":0})",
      R"({"rows":[{"label":"A","value":"","unit":"","doubt":"check this number","source":")" + std::string(121, 's') +
          R"("}],"rowsLeftOut":0})",
      R"({"rows":[],"rowsLeftOut":0,"readAs":"latin1"})",
      // A scale only beside a row that asks, with a power of ten and the file's number.
      R"({"rows":[{"label":"A","value":"","unit":"","scale":{"words":"Mio.","power":6,"file":"4.7"}}],"rowsLeftOut":0})",
      R"({"rows":[{"label":"A","value":"","unit":"","doubt":"d","scale":{"words":"Mio.","power":0,"file":"4.7"}}],)"
      R"("rowsLeftOut":0})",
      R"({"rows":[{"label":"A","value":"","unit":"","doubt":"d","scale":{"words":"Mio.","power":6,"file":""}}],)"
      R"("rowsLeftOut":0})",
      R"({"rows":[{"label":"A","value":"","unit":"","doubt":"d","scale":{"words":"","power":6,"file":"4.7"}}],)"
      R"("rowsLeftOut":0})",
      // A label that is nothing once its hidden characters go.
      R"({"rows":[)" + row("\\u202E\\u0001", "1", "") + R"(],"rowsLeftOut":0})",
      R"({"rows":[)" + row("A", "1", std::string(33, 'u')) + R"(],"rowsLeftOut":0})",
      R"({"rows":[{"label":"A","value":"1"}],"rowsLeftOut":0})",
      R"({"lines":[")" + std::string(kMaxReaderLineBytes + 1, 'l') + R"("]})",
      R"({"lines":[5]})",
      tooMany,
      std::string(kMaxReaderAnswerBytes + 1, ' '),
  };
  // A decode that returns is itself a failure. Messages are cut to 100 characters because some
  // inputs run to the size limits.
  for (const auto& answer : answers) {
    try {
      decodeReaderAnswer(answer, DecimalMark::period);
      ADD_FAILURE() << "taken: " << answer.substr(0, 100);
    } catch (const ReaderFailed& failed) {
      EXPECT_EQ(failed.failure(), ReaderFailure::damaged) << answer.substr(0, 100);
    }
  }
}

TEST(ReaderAnswer, ScreenPixelsHaveOneForm) {
  // A two-pixel image of six bytes; the test checks width and pixel bytes after the round trip.
  const RGBImage image{2, 1, {1, 2, 3, 4, 5, 6}};
  const auto decoded = decodeScreenPixels(encodeScreenPixels(image));
  EXPECT_EQ(decoded.width, 2);
  EXPECT_EQ(decoded.rgb, image.rgb);
  // Dropping the last byte must make decoding throw, so a short blob is never taken.
  std::string cut = encodeScreenPixels(image);
  cut.pop_back();
  EXPECT_THROW(decodeScreenPixels(cut), ReaderFailed);
  // The header text alone, with nothing after it, is refused as well.
  EXPECT_THROW(decodeScreenPixels("BVRGB"), ReaderFailed);
  try {
    // The encoder writes a 100000 by 100000 image with no pixel data. The decoder must report
    // imageTooLarge, not damaged, so the pixel limit is judged before the missing bytes.
    decodeScreenPixels(encodeScreenPixels(RGBImage{100000, 100000, {}}));
    ADD_FAILURE() << "a screen image past the pixel limit was taken";
  } catch (const ReaderFailed& failed) {
    EXPECT_EQ(failed.failure(), ReaderFailure::imageTooLarge);
  }
}

}  // namespace
}  // namespace bv
