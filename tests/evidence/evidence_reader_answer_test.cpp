#include "evidence/evidence_reader_answer.h"

#include <gtest/gtest.h>

#include "evidence/local_evidence_parser.h"
#include "evidence_printers.h"

namespace bv {
namespace {

TEST(ReaderAnswer, WhatTheReaderWritesReadsBack) {
  ReaderAnswer rows;
  rows.rows = {{"Visitors", "1200", "count", ""}, {"a\nb \"x\"", "", "%", ""}};
  rows.rowsLeftOut = 7;
  ReaderAnswer lines;
  lines.lines = {"Revenue 5", ""};
  ReaderAnswer failure;
  failure.failure = ReaderFailure::notPDF;
  for (const auto& answer : {rows, lines, failure}) EXPECT_EQ(decodeReaderAnswer(encodeReaderAnswer(answer)), answer);
}

// An answer not of the documented form is the file's "damaged", whatever it
// holds: a reader that writes it is not trusted further.
TEST(ReaderAnswer, AnythingElseIsDamaged) {
  const auto row = [](const std::string& label, const std::string& value, const std::string& unit) {
    return R"({"label":")" + label + R"(","value":")" + value + R"(","unit":")" + unit + R"("})";
  };
  std::string tooMany = R"({"rowsLeftOut":0,"rows":[)";
  for (std::size_t i = 0; i <= LocalEvidenceParser::kMaxRows; ++i) tooMany += (i ? "," : "") + row("A", "1", "");
  tooMany += "]}";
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
      R"({"rows":[)" + row("A", "12,34", "") + R"(],"rowsLeftOut":0})",
      R"({"rows":[)" + row("A", "1e15", "") + R"(],"rowsLeftOut":0})",
      R"({"rows":[)" + row("A", "1", std::string(33, 'u')) + R"(],"rowsLeftOut":0})",
      R"({"rows":[{"label":"A","value":"1"}],"rowsLeftOut":0})",
      R"({"lines":[")" + std::string(kMaxReaderLineBytes + 1, 'l') + R"("]})",
      R"({"lines":[5]})",
      tooMany,
      std::string(kMaxReaderAnswerBytes + 1, ' '),
  };
  for (const auto& answer : answers) {
    try {
      decodeReaderAnswer(answer);
      ADD_FAILURE() << "taken: " << answer.substr(0, 100);
    } catch (const ReaderFailed& failed) {
      EXPECT_EQ(failed.failure(), ReaderFailure::damaged) << answer.substr(0, 100);
    }
  }
}

TEST(ReaderAnswer, ScreenPixelsHaveOneForm) {
  const RGBImage image{2, 1, {1, 2, 3, 4, 5, 6}};
  const auto decoded = decodeScreenPixels(encodeScreenPixels(image));
  EXPECT_EQ(decoded.width, 2);
  EXPECT_EQ(decoded.rgb, image.rgb);
  std::string cut = encodeScreenPixels(image);
  cut.pop_back();
  EXPECT_THROW(decodeScreenPixels(cut), ReaderFailed);
  EXPECT_THROW(decodeScreenPixels("BVRGB"), ReaderFailed);
  try {
    decodeScreenPixels(encodeScreenPixels(RGBImage{100000, 100000, {}}));
    ADD_FAILURE() << "a screen image past the pixel limit was taken";
  } catch (const ReaderFailed& failed) {
    EXPECT_EQ(failed.failure(), ReaderFailure::imageTooLarge);
  }
}

}  // namespace
}  // namespace bv
