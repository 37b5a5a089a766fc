#include "evidence/local_evidence_parser.h"
#include "evidence_printers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <stop_token>

#include "core/concurrency/cancelled.h"

#include <string>
#include <vector>

namespace bv {
namespace {

namespace P = LocalEvidenceParser;
const std::string kAt = "2026-03-01T09:15:00Z";

struct LineCase {
  std::string line;
  std::string label;
  std::string value;
  std::string unit;
};

class MetricLine : public testing::TestWithParam<LineCase> {};

TEST_P(MetricLine, ReadsLabelValueAndUnit) {
  const auto& c = GetParam();
  const auto rows = P::fieldsFromLines({c.line}, kAt);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (EvidenceField{c.label, c.value, c.unit, kAt})) << c.line;
}

const std::string k81 = std::string(81, 'a');

INSTANTIATE_TEST_SUITE_P(
    Lines, MetricLine,
    testing::Values(
        LineCase{"Revenue: $1,234.50", "Revenue", "1234.5", "usd"},
        LineCase{"Revenue $ 1,234", "Revenue $", "1234", "usd"},
        LineCase{"Conversion \xE2\x80\x93 4.5%", "Conversion", "4.5", "percent"},
        LineCase{"Conversion 4.5 %", "Conversion", "4.5", "percent"}, LineCase{"ARR 1.2M", "ARR", "1200000", ""},
        LineCase{"Budget $5k", "Budget", "5000", ""}, LineCase{"Latency 250ms", "Latency", "0.25", "seconds"},
        LineCase{"Avg visit 3 mins", "Avg visit", "180", "seconds"}, LineCase{"Uptime 2h", "Uptime", "7200", "seconds"},
        LineCase{"Load 5 sec", "Load", "5", "seconds"}, LineCase{"Q3 2024 bookings", "Q3", "2024", ""},
        LineCase{"R2.5", "R2.5", "", ""}, LineCase{"12:30", "12:30", "", ""},
        LineCase{"1,234 active users", "1,234 active users", "", ""},
        LineCase{k81 + " 5", std::string(80, 'a'), "", ""}, LineCase{"Views 2000000000M", "Views 2000000000M", "", ""},
        // A minus sign glued to the number is part of it; one standing apart
        // is a separator.
        LineCase{"Change: -5%", "Change", "-5", "percent"}, LineCase{"Change - 5%", "Change", "5", "percent"},
        LineCase{"Delta \xE2\x88\x92"
                 "12",
                 "Delta", "-12", ""},
        LineCase{"Net -$40", "Net", "-40", "usd"},
        // A period that ends the sentence does not cut the number short.
        LineCase{"Users 1,234.", "Users", "1234", ""}, LineCase{"Users 1,234x", "Users 1,234x", "", ""},
        LineCase{"Build 1.2.3", "Build 1.2.3", "", ""}, LineCase{"Tab\there 5", "Tab\there 5", "", ""},
        LineCase{"Score = 7", "Score", "7", ""}));

// Numbers as a person reads them: digit groups of three, or no number at
// all (the line keeps an empty value to fill in), never a part of one.
INSTANTIATE_TEST_SUITE_P(
    Grouping, MetricLine,
    testing::Values(
        LineCase{"Visitors 1,234", "Visitors", "1234", ""}, LineCase{"Visitors 12,345,678", "Visitors", "12345678", ""},
        LineCase{"Visitors 1,2,3", "Visitors 1,2,3", "", ""}, LineCase{"Rate 12,34", "Rate 12,34", "", ""},
        LineCase{"Total 1,,,000", "Total 1,,,000", "", ""}, LineCase{"Visitors 1234,567", "Visitors 1234,567", "", ""},
        LineCase{"Conversion 0,5%", "Conversion 0,5%", "", ""}, LineCase{"Price 1.234,56", "Price 1.234,56", "", ""},
        LineCase{"Visitors 1 234", "Visitors", "1234", ""},
        LineCase{"Visitors 1\xC2\xA0"
                 "234",
                 "Visitors", "1234", ""},
        LineCase{"Visitors 1\xE2\x80\xAF"
                 "234\xE2\x80\xAF"
                 "567",
                 "Visitors", "1234567", ""},
        LineCase{"Top 10 2024", "Top 10 2024", "", ""}, LineCase{"Mixed 1,234 567", "Mixed 1,234 567", "", ""},
        LineCase{"Revenue $1 200", "Revenue", "1200", "usd"}, LineCase{"Visitors 1,234, up", "Visitors", "1234", ""},
        // Two spaces or more part columns.
        LineCase{"Sessions 100   200", "Sessions", "100", ""},
        // Bidirectional marks change the display, not the number.
        LineCase{"\xE2\x80\x8FRevenue \xE2\x80\x8E"
                 "1,234\xE2\x81\xA9",
                 "Revenue", "1234", ""},
        LineCase{"Rate \xE2\x81\xA6"
                 "4.5%\xE2\x81\xA9",
                 "Rate", "4.5", "percent"}));

TEST(LocalEvidenceParser, LinesWithoutADigitAreNoRows) {
  EXPECT_EQ(P::fieldsFromLines({"Weekly report", "  Hello  ", "Metric Value", "Visitors 5"}, kAt),
            (std::vector<EvidenceField>{{"Visitors", "5", "", kAt}}));
}

TEST(LocalEvidenceParser, TimeIsLinearOnAnyLine) {
  // Each of these took a backtracking pattern quadratic time.
  std::string commas;
  for (int i = 0; i < 500000; ++i) commas += "1,";
  commas += "1x";
  std::string spaced;
  for (int i = 0; i < 300000; ++i) spaced += "-$";
  spaced += "1";
  for (const auto& line : {commas, spaced, std::string(1 << 20, '5') + "x"}) {
    const auto rows = P::fieldsFromLines({line}, kAt);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_LE(rows[0].label.size(), 80u);
  }
}

TEST(LocalEvidenceParser, RowsAreBoundedWhileParsing) {
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "Signups " + std::to_string(i % 10) + "\n";
  const auto lines = P::parseText(text, kAt, {.maxRows = 10, .stop = {}});
  EXPECT_EQ(lines.fields.size(), 10u);
  EXPECT_EQ(lines.rowsLeftOut, 99990u);
  const auto table =
      P::parseCSVText("Metric,Value\n" + std::string(50000, 'x') + ",1\nA,1\nB,2\n", kAt, {.maxRows = 2, .stop = {}});
  EXPECT_EQ(table.fields.size(), 2u);
  EXPECT_EQ(table.rowsLeftOut, 1u);
}

// A comma-decimal locale, as users have, changes nothing the parser reads.
TEST(LocalEvidenceParser, TheLocaleChangesNothing) {
  const std::string before = std::setlocale(LC_ALL, nullptr);
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale here";
  const auto rows = P::fieldsFromLines({"Conversion 4.5%", "Umsatz 1,234", "Rate 0,5"}, kAt);
  std::setlocale(LC_ALL, before.c_str());
  EXPECT_EQ(rows, (std::vector<EvidenceField>{
                      {"Conversion", "4.5", "percent", kAt}, {"Umsatz", "1234", "", kAt}, {"Rate 0,5", "", "", kAt}}));
}

TEST(LocalEvidenceParser, AStopEndsTheParse) {
  std::stop_source stop;
  stop.request_stop();
  const std::string text(100000, '\n');
  EXPECT_THROW(P::parseText(text, kAt, {.maxRows = P::kMaxRows, .stop = stop.get_token()}), Cancelled);
  EXPECT_THROW(P::parseCSVText(text, kAt, {.maxRows = P::kMaxRows, .stop = stop.get_token()}), Cancelled);
}

TEST(LocalEvidenceParser, LinesSkipBlanksAndShareOneTime) {
  const auto rows = P::fieldsFromLines({"", " \t ", "A 1", "B 2"});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].observedAt, rows[1].observedAt);
  EXPECT_EQ(rows[0].observedAt.size(), 20u);
  EXPECT_EQ(rows[0].observedAt.back(), 'Z');
}

TEST(LocalEvidenceParser, NumberText) {
  const std::vector<std::pair<double, std::string>> cases = {{3.0, "3"},         {0.1 + 0.2, "0.30000000000000004"},
                                                             {0.00005, "5e-05"}, {-0.0, "0"},
                                                             {-5, "-5"},         {45.5, "45.5"},
                                                             {0.0001, "0.0001"}, {1e16, "1e+16"},
                                                             {1200, "1200"},     {0.005, "0.005"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(P::numberText(value), text) << value;
}

TEST(LocalEvidenceParser, SlugKey) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Active users", "active_users"},
      {"MRR ($)", "mrr"},
      {"2024 revenue", "m2024_revenue"},
      {"", "mx"},
      {"\xC3\xA9", "mx"},
      {"A", "ax"},
      {"--Hello--World--", "hello_world"},
      {std::string(60, 'b'), std::string(48, 'b')},
      // The cut at 48 characters leaves no joining "_" at the end.
      {"a" + std::string(46, 'b') + " c", "a" + std::string(46, 'b')}};
  for (const auto& [label, key] : cases) EXPECT_EQ(P::slugKey(label), key) << label;
}

struct CSVCase {
  std::string name;
  std::string text;
  std::vector<EvidenceField> rows;
};

class CSVText : public testing::TestWithParam<CSVCase> {};

TEST_P(CSVText, GivesRows) { EXPECT_EQ(P::fieldsFromCSVText(GetParam().text, kAt), GetParam().rows); }

INSTANTIATE_TEST_SUITE_P(
    Files, CSVText,
    testing::Values(CSVCase{"HeaderWithUnit",
                            "Metric,Value,Unit\nVisitors,1200,people\n,5,\n",
                            {{"Visitors", "1200", "people", kAt}}},
                    CSVCase{"HeaderOnly", "label,value\n", {}},
                    CSVCase{"HeaderHints",
                            " Name , Amount \r\nRevenue,\"$1,200\"\r\nRate,45%\nEmpty,\n",
                            {{"Revenue", "1200", "usd", kAt}, {"Rate", "45", "percent", kAt}}},
                    CSVCase{"HeaderBadNumbersKeepTheRow",
                            "Metric,Value,Unit\nRate,\"12,34\",%\nTotal,\"1,234\",%\nSection,,\n",
                            {{"Rate", "", "%", kAt}, {"Total", "1234", "%", kAt}}},
                    CSVCase{"TitleBeforeHeader", "Weekly metrics\n\nMetric,Value\nA,1\n", {{"A", "1", "", kAt}}},
                    CSVCase{"HeaderlessSplitAmount", "Visitors, $1,200", {{"Visitors", "1200", "usd", kAt}}},
                    CSVCase{"HeaderlessQuotedAmount", "Visitors,\"$1,200\"", {{"Visitors", "1200", "usd", kAt}}},
                    CSVCase{"HeaderlessValueFirst", "1200,Visitors", {{"1200 Visitors", "", "", kAt}}},
                    CSVCase{"HeaderlessUnitCell", "Signups,40,count,weekly", {{"Signups weekly", "40", "count", kAt}}},
                    CSVCase{"QuotedLineBreak", "\"a\nb \"\"x\"\"\",5", {{"a\nb \"x\"", "5", "", kAt}}},
                    CSVCase{"QuoteMidField", "ab\"c,d\",7", {{"abc,d", "7", "", kAt}}},
                    CSVCase{"BlankRowsDropped", "\n , \nA,1\n\n", {{"A", "1", "", kAt}}},
                    CSVCase{"NegativeAndExponent",
                            "Churn,-2.5,percent\nBig,1e3",
                            {{"Churn", "-2.5", "percent", kAt}, {"Big", "1000", "", kAt}}},
                    CSVCase{"TooLargeCell", "Huge,1e15", {{"Huge 1e15", "", "", kAt}}},
                    CSVCase{"UnclosedQuote", "A,\"5", {{"A", "5", "", kAt}}}),
    [](const auto& info) { return info.param.name; });

TEST(LocalEvidenceParser, LongLabelsAreCut) {
  const std::string label(100, 'x');
  const auto rows = P::fieldsFromCSVText("label,value\n" + label + ",1\n", kAt);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].label, std::string(80, 'x'));
}

TEST(LocalEvidenceParser, HostileLinesStayBounded) {
  // One huge line of digits and separators: no crash, at most one row.
  std::string line = "Total ";
  for (int i = 0; i < 200000; ++i) line += "1,";
  const auto rows = P::fieldsFromLines({line, std::string("\0\x01\x1b[31m 5", 9)}, kAt);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_LE(rows[0].label.size(), 80u * 4);
}

}  // namespace
}  // namespace bv
