#include "evidence/local_evidence_parser.h"
#include "evidence_printers.h"

#include <gtest/gtest.h>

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
    testing::Values(LineCase{"Revenue: $1,234.50", "Revenue", "1234.5", "usd"},
                    LineCase{"Revenue $ 1,234", "Revenue $", "1234", "usd"},
                    LineCase{"Conversion \xE2\x80\x93 4.5%", "Conversion", "4.5", "percent"},
                    LineCase{"Conversion 4.5 %", "Conversion", "4.5", "percent"},
                    LineCase{"ARR 1.2M", "ARR", "1200000", ""}, LineCase{"Budget $5k", "Budget", "5000", ""},
                    LineCase{"Latency 250ms", "Latency", "0.25", "seconds"},
                    LineCase{"Avg visit 3 mins", "Avg visit", "180", "seconds"},
                    LineCase{"Uptime 2h", "Uptime", "7200", "seconds"}, LineCase{"Load 5 sec", "Load", "5", "seconds"},
                    LineCase{"Q3 2024 bookings", "Q3", "2024", ""}, LineCase{"R2.5", "R2.5", "", ""},
                    LineCase{"12:30", "12:30", "", ""}, LineCase{"1,234 active users", "1,234 active users", "", ""},
                    LineCase{k81 + " 5", std::string(80, 'a'), "", ""},
                    LineCase{"Views 2000000000M", "Views 2000000000M", "", ""}, LineCase{"  Hello  ", "Hello", "", ""},
                    // A minus sign glued to the number is part of it; one standing apart
                    // is a separator.
                    LineCase{"Change: -5%", "Change", "-5", "percent"},
                    LineCase{"Change - 5%", "Change", "5", "percent"},
                    LineCase{"Delta \xE2\x88\x92"
                             "12",
                             "Delta", "-12", ""},
                    LineCase{"Net -$40", "Net", "-40", "usd"},
                    // A period that ends the sentence does not cut the number short.
                    LineCase{"Users 1,234.", "Users", "1234", ""}, LineCase{"Users 1,234x", "Users 1,234x", "", ""},
                    LineCase{"Build 1.2.3", "Build 1.2.3", "", ""}, LineCase{"Tab\there 5", "Tab\there 5", "", ""},
                    LineCase{"Score = 7", "Score", "7", ""}));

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
                            {{"Revenue", "1200", "usd", kAt}, {"Rate", "45", "percent", kAt}, {"Empty", "", "", kAt}}},
                    CSVCase{"HeaderlessSplitAmount", "Visitors, $1,200", {{"Visitors", "1", "usd", kAt}}},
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
