#include "evidence/local_evidence_parser.h"
#include "evidence_printers.h"

#include <gtest/gtest.h>

#include <stop_token>
#include <string>
#include <vector>

#include "core/concurrency/cancelled.h"
#include "numbers/metric_number.h"
#include "numbers/user_decimal_mark.h"
#include "support/scoped_locale.h"

namespace bv {
namespace {

namespace P = LocalEvidenceParser;
using metric_number::DecimalMark;
const std::string kAt = "2026-03-01T09:15:00Z";
constexpr auto kPeriod = DecimalMark::period;
constexpr auto kComma = DecimalMark::comma;

struct LineCase {
  std::string line;
  std::string label;
  std::string value;
  std::string unit;
  // What the value reads as in the other convention, when that differs.
  std::optional<std::string> other = std::nullopt;
};

class MetricLine : public testing::TestWithParam<LineCase> {};

TEST_P(MetricLine, ReadsLabelValueAndUnit) {
  const auto& c = GetParam();
  const auto rows = P::fieldsFromLines({c.line}, kPeriod, kAt);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (EvidenceField{c.label, c.value, c.unit, kAt, c.other})) << c.line;
}

const std::string k81 = std::string(81, 'a');

INSTANTIATE_TEST_SUITE_P(
    Lines, MetricLine,
    testing::Values(
        LineCase{"Revenue: $1,234.50", "Revenue", "1234.5", "usd"},
        LineCase{"Revenue $ 1,234", "Revenue $", "1234", "usd", "1.234"},
        LineCase{"Conversion \xE2\x80\x93 4.5%", "Conversion", "4.5", "percent"},
        LineCase{"Conversion 4.5 %", "Conversion", "4.5", "percent"}, LineCase{"ARR 1.2M", "ARR", "1200000", ""},
        // A scale keeps the dollar; a time suffix names its own unit.
        LineCase{"Budget $5k", "Budget", "5000", "usd"}, LineCase{"ARR $1.2M", "ARR", "1200000", "usd"},
        LineCase{"Wait $5ms", "Wait", "0.005", "seconds"}, LineCase{"Latency 250ms", "Latency", "0.25", "seconds"},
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
        LineCase{"Users 1,234.", "Users", "1234", "", "1.234"}, LineCase{"Users 1,234x", "Users 1,234x", "", ""},
        LineCase{"Build 1.2.3", "Build 1.2.3", "", ""}, LineCase{"Version 1..5", "Version 1..5", "", ""},
        // A tab in the label rejects the line; the row shows it as a space.
        LineCase{"Tab\there 5", "Tab here 5", "", ""}, LineCase{"Score = 7", "Score", "7", ""},
        LineCase{"Score =\xE2\x80\x93- :: 7", "Score", "7", ""},
        // Control characters never reach a label.
        LineCase{"Re\x01ve\x1bnue\xC2\x85 5", "Revenue", "5", ""}, LineCase{"\x01\x02 5", "5", "", ""}));

// Words that name the unit, in any case; scales keep their case ("m" is
// not "M").
INSTANTIATE_TEST_SUITE_P(UnitWords, MetricLine,
                         testing::Values(LineCase{"Revenue 12345 USD", "Revenue", "12345", "usd"},
                                         LineCase{"Revenue 12,345 usd", "Revenue", "12345", "usd", "12.345"},
                                         LineCase{"ARR 1.2M Usd", "ARR", "1200000", "usd"},
                                         LineCase{"Conversion 12 Percent", "Conversion", "12", "percent"},
                                         LineCase{"Load 5 SECONDS", "Load", "5", "seconds"},
                                         LineCase{"Revenue 12USD", "Revenue", "12", "usd"},
                                         LineCase{"Revenue 5 usdx", "Revenue", "5", ""},
                                         LineCase{"Users 5 people", "Users", "5", ""},
                                         LineCase{"Size 5m", "Size 5m", "", ""},
                                         LineCase{"Size 5 K", "Size", "5000", ""}));

// Numbers as a person reads them: digit groups of three, or no number at
// all (the line keeps an empty value to fill in), never a part of one.
INSTANTIATE_TEST_SUITE_P(Grouping, MetricLine,
                         testing::Values(LineCase{"Visitors 1,234", "Visitors", "1234", "", "1.234"},
                                         LineCase{"Visitors 12,345,678", "Visitors", "12345678", ""},
                                         LineCase{"Visitors 1,2,3", "Visitors 1,2,3", "", ""},
                                         LineCase{"Total 1,,,000", "Total 1,,,000", "", ""},
                                         // What fits only the comma-decimal form is read in it.
                                         LineCase{"Rate 12,34", "Rate", "12.34", ""},
                                         LineCase{"Visitors 1234,567", "Visitors", "1234.567", ""},
                                         LineCase{"Conversion 0,5%", "Conversion", "0.5", "percent"},
                                         LineCase{"Price 1.234,56", "Price", "1234.56", ""},
                                         LineCase{"Mixed 1.234 567", "Mixed 1.234 567", "", ""},
                                         LineCase{"R2,5", "R2,5", "", ""},
                                         LineCase{"Visitors 1 234", "Visitors", "1234", ""},
                                         LineCase{"Visitors 1\xC2\xA0"
                                                  "234",
                                                  "Visitors", "1234", ""},
                                         LineCase{"Visitors 1\xE2\x80\xAF"
                                                  "234\xE2\x80\xAF"
                                                  "567",
                                                  "Visitors", "1234567", ""},
                                         LineCase{"Top 10 2024", "Top 10 2024", "", ""},
                                         LineCase{"Mixed 1,234 567", "Mixed 1,234 567", "", ""},
                                         LineCase{"Revenue $1 200", "Revenue", "1200", "usd"},
                                         LineCase{"Visitors 1,234, up", "Visitors", "1234", "", "1.234"},
                                         // Two spaces or more part columns.
                                         LineCase{"Sessions 100   200", "Sessions", "100", ""},
                                         // Bidirectional marks change the display, not the number.
                                         LineCase{"\xE2\x80\x8FRevenue \xE2\x80\x8E"
                                                  "1,234\xE2\x81\xA9",
                                                  "Revenue", "1234", "", "1.234"},
                                         LineCase{"Rate \xE2\x81\xA6"
                                                  "4.5%\xE2\x81\xA9",
                                                  "Rate", "4.5", "percent"}));

TEST(LocalEvidenceParser, LinesWithoutADigitAreNoRows) {
  EXPECT_EQ(P::fieldsFromLines({"Weekly report", "  Hello  ", "Metric Value", "Visitors 5"}, kPeriod, kAt),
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
  // A label joined to its number by a long run of marks and spaces.
  std::string joined = "A";
  for (int i = 0; i < 100000; ++i) joined += i % 2 ? ":- \xE2\x80\x93=" : " \xC2\xA0";
  joined += "5";
  for (const auto& line : {commas, spaced, std::string(1 << 20, '5') + "x", joined}) {
    for (const auto mark : {kPeriod, kComma}) {
      const auto rows = P::fieldsFromLines({line}, mark, kAt);
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_LE(rows[0].label.size(), 80u);
    }
  }
  EXPECT_EQ(P::fieldsFromLines({joined}, kPeriod, kAt), (std::vector<EvidenceField>{{"A", "5", "", kAt}}));
}

TEST(LocalEvidenceParser, RowsAreBoundedWhileParsing) {
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "Signups " + std::to_string(i % 10) + "\n";
  const auto lines = P::parseText(text, kPeriod, kAt, {.maxRows = 10, .stop = {}});
  EXPECT_EQ(lines.fields.size(), 10u);
  EXPECT_EQ(lines.rowsLeftOut, 99990u);
  const auto table = P::parseCSVText("Metric,Value\n" + std::string(50000, 'x') + ",1\nA,1\nB,2\n", kPeriod, kAt,
                                     {.maxRows = 2, .stop = {}});
  EXPECT_EQ(table.fields.size(), 2u);
  EXPECT_EQ(table.rowsLeftOut, 1u);
}

// Numbers as the user writes them: read in the user's convention when they
// fit it, and a value that reads two ways carries the other reading for the
// user to check. The comma-decimal convention is de_DE's; the period one
// en_US's and C's.
struct ConventionCase {
  std::string line;
  EvidenceField period;
  EvidenceField comma;
};

class Conventions : public testing::TestWithParam<ConventionCase> {};

TEST_P(Conventions, ReadEachLineInTheUsersForm) {
  const auto& c = GetParam();
  EXPECT_EQ(P::fieldsFromLines({c.line}, kPeriod, kAt), std::vector<EvidenceField>{c.period}) << c.line;
  EXPECT_EQ(P::fieldsFromLines({c.line}, kComma, kAt), std::vector<EvidenceField>{c.comma}) << c.line;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Conventions,
    testing::Values(
        ConventionCase{"Kunden: 1.234", {"Kunden", "1.234", "", kAt, "1234"}, {"Kunden", "1234", "", kAt, "1,234"}},
        ConventionCase{"Kunden: 1,234", {"Kunden", "1234", "", kAt, "1.234"}, {"Kunden", "1,234", "", kAt, "1234"}},
        ConventionCase{"Umsatz: 1.234,56 \xE2\x82\xAC", {"Umsatz", "1234.56", "", kAt}, {"Umsatz", "1234,56", "", kAt}},
        ConventionCase{"Quote 12,5 %", {"Quote", "12.5", "percent", kAt}, {"Quote", "12,5", "percent", kAt}},
        ConventionCase{"Besucher 1 234,5", {"Besucher", "1234.5", "", kAt}, {"Besucher", "1234,5", "", kAt}},
        ConventionCase{"Besucher 1\xE2\x80\xAF"
                       "234\xE2\x80\xAF"
                       "567,5",
                       {"Besucher", "1234567.5", "", kAt},
                       {"Besucher", "1234567,5", "", kAt}},
        ConventionCase{"Rate 0.5", {"Rate", "0.5", "", kAt}, {"Rate", "0,5", "", kAt}},
        ConventionCase{"Total 1.234.567", {"Total", "1234567", "", kAt}, {"Total", "1234567", "", kAt}},
        ConventionCase{"Total 1,234,567.5", {"Total", "1234567.5", "", kAt}, {"Total", "1234567,5", "", kAt}},
        ConventionCase{"Total 1234", {"Total", "1234", "", kAt}, {"Total", "1234", "", kAt}},
        ConventionCase{
            "Budget $1.234k", {"Budget", "1234", "usd", kAt, "1234000"}, {"Budget", "1234000", "usd", kAt, "1234"}},
        ConventionCase{
            "Umsatz 12.345 USD", {"Umsatz", "12.345", "usd", kAt, "12345"}, {"Umsatz", "12345", "usd", kAt, "12,345"}},
        ConventionCase{"Mixed 1,234 567", {"Mixed 1,234 567", "", "", kAt}, {"Mixed 1,234 567", "", "", kAt}}));

TEST(LocalEvidenceParser, TablesReadInTheUsersForm) {
  const std::string table = "Metric,Value,Unit\nKunden,1.234,count\nUmsatz,\"1.234,56\",USD\nRate,\"12,5%\",\n";
  // A count has no fraction: of "1.234"'s two readings only 1234 is one.
  EXPECT_EQ(P::fieldsFromCSVText(table, kComma, kAt), (std::vector<EvidenceField>{{"Kunden", "1234", "count", kAt},
                                                                                  {"Umsatz", "1234,56", "USD", kAt},
                                                                                  {"Rate", "12,5", "percent", kAt}}));
  EXPECT_EQ(P::fieldsFromCSVText(table, kPeriod, kAt), (std::vector<EvidenceField>{{"Kunden", "1234", "count", kAt},
                                                                                   {"Umsatz", "1234.56", "USD", kAt},
                                                                                   {"Rate", "12.5", "percent", kAt}}));
}

// The process's own locale plays no part: the convention is given.
TEST(LocalEvidenceParser, TheProcessLocaleChangesNothing) {
  const std::vector<std::string> lines = {"Conversion 4.5%", "Umsatz 1,234", "Rate 0,5"};
  const auto inC = P::fieldsFromLines(lines, kPeriod, kAt);
  const test::ScopedLocale german(test::kCommaDecimalLocale);
  EXPECT_EQ(P::fieldsFromLines(lines, kPeriod, kAt), inC);
  EXPECT_EQ(
      inC, (std::vector<EvidenceField>{
               {"Conversion", "4.5", "percent", kAt}, {"Umsatz", "1234", "", kAt, "1.234"}, {"Rate", "0.5", "", kAt}}));
}

TEST(LocalEvidenceParser, AStopEndsTheParse) {
  std::stop_source stop;
  stop.request_stop();
  const std::string text(100000, '\n');
  EXPECT_THROW(P::parseText(text, kPeriod, kAt, {.maxRows = P::kMaxRows, .stop = stop.get_token()}), Cancelled);
  EXPECT_THROW(P::parseCSVText(text, kPeriod, kAt, {.maxRows = P::kMaxRows, .stop = stop.get_token()}), Cancelled);
}

TEST(LocalEvidenceParser, LinesSkipBlanksAndShareOneTime) {
  const auto rows = P::fieldsFromLines({"", " \t ", "A 1", "B 2"}, kPeriod);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].observedAt, rows[1].observedAt);
  EXPECT_EQ(rows[0].observedAt.size(), 20u);
  EXPECT_EQ(rows[0].observedAt.back(), 'Z');
}

TEST(LocalEvidenceParser, NumberText) {
  struct Case {
    double value;
    std::string period;
    std::string comma;
  };
  const std::vector<Case> cases = {{3.0, "3", "3"},
                                   {0.1 + 0.2, "0.30000000000000004", "0,30000000000000004"},
                                   {0.00005, "5e-05", "5e-05"},
                                   {-0.0, "0", "0"},
                                   {-5, "-5", "-5"},
                                   {45.5, "45.5", "45,5"},
                                   {-1234.56, "-1234.56", "-1234,56"},
                                   {0.0001, "0.0001", "0,0001"},
                                   {1e16, "1e+16", "1e+16"},
                                   {1.5e-7, "1.5e-07", "1,5e-07"},
                                   {1200, "1200", "1200"},
                                   {0.005, "0.005", "0,005"}};
  for (const auto& c : cases) {
    EXPECT_EQ(P::numberText(c.value, kPeriod), c.period) << c.value;
    EXPECT_EQ(P::numberText(c.value, kComma), c.comma) << c.value;
    // What the review shows, it reads back as the same number.
    for (const auto mark : {kPeriod, kComma}) {
      const auto back = metric_number::readGrouped(P::numberText(c.value, mark), mark);
      ASSERT_TRUE(back) << c.value;
      EXPECT_EQ(back->value, c.value == 0 ? 0.0 : c.value);
    }
  }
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

TEST_P(CSVText, GivesRows) { EXPECT_EQ(P::fieldsFromCSVText(GetParam().text, kPeriod, kAt), GetParam().rows); }

INSTANTIATE_TEST_SUITE_P(
    Files, CSVText,
    testing::Values(CSVCase{"HeaderWithUnit",
                            "Metric,Value,Unit\nVisitors,1200,people\n,5,\n",
                            {{"Visitors", "1200", "people", kAt}}},
                    CSVCase{"HeaderOnly", "label,value\n", {}},
                    CSVCase{"HeaderHints",
                            " Name , Amount \r\nRevenue,\"$1,200\"\r\nRate,45%\nEmpty,\n",
                            {{"Revenue", "1200", "usd", kAt, "1.2"}, {"Rate", "45", "percent", kAt}}},
                    CSVCase{"HeaderBadNumbersKeepTheRow",
                            "Metric,Value,Unit\nRate,\"1,2,3\",%\nTotal,\"1,234\",%\nSection,,\n",
                            {{"Rate", "", "%", kAt}, {"Total", "1234", "%", kAt, "1.234"}}},
                    CSVCase{"TitleBeforeHeader", "Weekly metrics\n\nMetric,Value\nA,1\n", {{"A", "1", "", kAt}}},
                    CSVCase{"HeaderlessSplitAmount", "Visitors, $1,200", {{"Visitors", "1200", "usd", kAt}}},
                    CSVCase{"HeaderlessQuotedAmount", "Visitors,\"$1,200\"", {{"Visitors", "1200", "usd", kAt, "1.2"}}},
                    CSVCase{"HeaderlessValueFirst", "1200,Visitors", {{"1200 Visitors", "", "", kAt}}},
                    CSVCase{"HeaderlessUnitCell", "Signups,40,count,weekly", {{"Signups weekly", "40", "count", kAt}}},
                    CSVCase{"QuotedLineBreak", "\"a\nb \"\"x\"\"\",5", {{"a b \"x\"", "5", "", kAt}}},
                    CSVCase{"ControlsLeaveCells",
                            "label,value,unit\n\xE2\x80\xAEVis\x7Fitors\xC2\x9B,5,u\x1bsd\n",
                            {{"Visitors", "5", "usd", kAt}}},
                    // A quote inside an unquoted cell is a character, as spreadsheets read it.
                    CSVCase{"QuoteMidField", "ab\"c,d\",7", {{"ab\"c d\"", "7", "", kAt}}},
                    CSVCase{"BlankRowsDropped", "\n , \nA,1\n\n", {{"A", "1", "", kAt}}},
                    CSVCase{"NegativeAndExponent",
                            "Churn,-2.5,percent\nBig,1e3",
                            {{"Churn", "-2.5", "percent", kAt}, {"Big", "1000", "", kAt}}},
                    CSVCase{"TooLargeCell", "Huge,1e15", {{"Huge 1e15", "", "", kAt}}},
                    CSVCase{"UnclosedQuote", "A,\"5", {{"A", "5", "", kAt}}}),
    [](const auto& info) { return info.param.name; });

TEST(LocalEvidenceParser, LongLabelsAreCut) {
  const std::string label(100, 'x');
  const auto rows = P::fieldsFromCSVText("label,value\n" + label + ",1\n", kPeriod, kAt);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].label, std::string(80, 'x'));
}

TEST(LocalEvidenceParser, HostileLinesStayBounded) {
  // One huge line of digits and separators: no crash, at most one row.
  std::string line = "Total ";
  for (int i = 0; i < 200000; ++i) line += "1,";
  const auto rows = P::fieldsFromLines({line, std::string("\0\x01\x1b[31m 5", 9)}, kPeriod, kAt);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_LE(rows[0].label.size(), 80u * 4);
}

}  // namespace
}  // namespace bv

namespace bv {
namespace {

const std::string kWhen = "2026-12-14T08:00:00Z";

// Tables as spreadsheets write them: the file says which character parts
// its cells, quoted cells keep theirs.
TEST(TableFiles, FindTheirCellSeparator) {
  const std::vector<std::pair<std::string, char>> cases = {
      {"Metric,Value\nRevenue,1234.5\n", ','},
      {"Umsatz;1.234,56\nConversion;3,5 %\n", ';'},
      {"Umsatz;1.234,56\nBesucher;1.234\n", ';'},
      {"Umsatz\t1.234,56\nConversion\t3,5 %\n", '\t'},
      {"Metric,Value\n\"a;b\",5\n\"c;d\",6\n", ','},
      {"Kennzahl;Wert\n\"Umsatz, netto\";\"1.234,56\"\n\"Kosten, brutto\";12\n", ';'},
      // A title row before the table does not count against it.
      {"Wochenbericht KW 50\nKennzahl;Wert;Einheit\nUmsatz;1.234,56;EUR\nAnteil;12,5;%\n", ';'},
      {"Just one column\n5\n", ','},
      {"", ','},
  };
  for (const auto& [text, separator] : cases) EXPECT_EQ(P::cellSeparator(text), separator) << text;
}

struct TableCase {
  std::string name;
  std::string text;
  std::vector<EvidenceField> period;
  std::vector<EvidenceField> comma;
};

class TableFile : public testing::TestWithParam<TableCase> {};

// The same file reads alike under de_DE and en_US, but for the form its
// values are shown in; a value that reads two ways carries both readings.
TEST_P(TableFile, ReadsInEachLocale) {
  const auto& c = GetParam();
  for (const char* locale : {test::kPeriodDecimalLocale, test::kCommaDecimalLocale}) {
    const auto mark = decimalMarkOfLocale(locale);
    EXPECT_EQ(P::fieldsFromCSVText(c.text, mark, kWhen), mark == DecimalMark::comma ? c.comma : c.period) << locale;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Spreadsheets, TableFile,
    testing::Values(
        TableCase{"GermanExcel",
                  "Umsatz;1.234,56\r\nConversion;3,5 %\r\nBesucher;1.234\r\nFehler;1,2,3\r\n",
                  {{"Umsatz", "1234.56", "", kWhen},
                   {"Conversion", "3.5", "percent", kWhen},
                   {"Besucher", "1.234", "", kWhen, "1234"},
                   {"Fehler 1,2,3", "", "", kWhen}},
                  {{"Umsatz", "1234,56", "", kWhen},
                   {"Conversion", "3,5", "percent", kWhen},
                   {"Besucher", "1234", "", kWhen, "1,234"},
                   {"Fehler 1,2,3", "", "", kWhen}}},
        TableCase{"GermanHeaderAndUnits",
                  "Wochenbericht KW 50;;\nKennzahl;Wert;Einheit\nUmsatz;1.234,56 \xE2\x82\xAC;\nAnteil;12,5;Prozent\n"
                  "Dauer;3;Sek.\nBesucher;1.234;count\nVerlust;(1.234,56);USD\nKaputt;12.05.2026;\n",
                  {{"Umsatz", "1234.56", "", kWhen},
                   {"Anteil", "12.5", "Prozent", kWhen},
                   {"Dauer", "3", "Sek.", kWhen},
                   {"Besucher", "1234", "count", kWhen},
                   {"Verlust", "-1234.56", "USD", kWhen},
                   {"Kaputt", "", "", kWhen}},
                  {{"Umsatz", "1234,56", "", kWhen},
                   {"Anteil", "12,5", "Prozent", kWhen},
                   {"Dauer", "3", "Sek.", kWhen},
                   {"Besucher", "1234", "count", kWhen},
                   {"Verlust", "-1234,56", "USD", kWhen},
                   {"Kaputt", "", "", kWhen}}},
        TableCase{"TabsKeepCommasInCells",
                  "Metric\tValue\nRevenue\t1,234.50\nRate\t12,5%\n",
                  {{"Revenue", "1234.5", "", kWhen}, {"Rate", "12.5", "percent", kWhen}},
                  {{"Revenue", "1234,5", "", kWhen}, {"Rate", "12,5", "percent", kWhen}}},
        TableCase{"SwissAndSpaces",
                  "Umsatz,1'234.50\nBesucher,1\xE2\x80\x89"
                  "234\xE2\x80\x89"
                  "567\nSitzungen,\"1\xE2\x80\x87"
                  "234\"\nGeteilt,1 23\n",
                  {{"Umsatz", "1234.5", "", kWhen},
                   {"Besucher", "1234567", "", kWhen},
                   {"Sitzungen", "1234", "", kWhen},
                   {"Geteilt 1 23", "", "", kWhen}},
                  {{"Umsatz", "1234,5", "", kWhen},
                   {"Besucher", "1234567", "", kWhen},
                   {"Sitzungen", "1234", "", kWhen},
                   {"Geteilt 1 23", "", "", kWhen}}},
        TableCase{"FrenchAndSpanish",
                  "M\xC3\xA9trique;Valeur;Unit\xC3\xA9\nTaux;4,5;pour cent\nDur\xC3\xA9\x65;12;secondes\n"
                  "Tasa;7 %;\nTiempo;2 segundos;\nCA;\"1\xE2\x80\xAF"
                  "234,5 \xE2\x82\xAC\";\n",
                  {{"Taux", "4.5", "pour cent", kWhen},
                   {"Dur\xC3\xA9\x65", "12", "secondes", kWhen},
                   {"Tasa", "7", "percent", kWhen},
                   {"Tiempo", "2", "seconds", kWhen},
                   {"CA", "1234.5", "", kWhen}},
                  {{"Taux", "4,5", "pour cent", kWhen},
                   {"Dur\xC3\xA9\x65", "12", "secondes", kWhen},
                   {"Tasa", "7", "percent", kWhen},
                   {"Tiempo", "2", "seconds", kWhen},
                   {"CA", "1234,5", "", kWhen}}}),
    [](const auto& info) { return info.param.name; });

// Excel's first line "sep=;" names the separator, whatever the rows show.
TEST(TableFiles, ExcelsSeparatorLineIsFollowed) {
  EXPECT_EQ(P::fieldsFromCSVText("sep=;\r\nUmsatz;1,5\r\n", DecimalMark::comma, kWhen),
            (std::vector<EvidenceField>{{"Umsatz", "1,5", "", kWhen}}));
  EXPECT_EQ(P::fieldsFromCSVText("sep=,\nUmsatz;netto,5\nKosten;brutto,6\n", DecimalMark::comma, kWhen),
            (std::vector<EvidenceField>{{"Umsatz;netto", "5", "", kWhen}, {"Kosten;brutto", "6", "", kWhen}}));
  EXPECT_TRUE(P::fieldsFromCSVText("sep=;", DecimalMark::comma, kWhen).empty());
}

// A tab-separated file is read with its tabs as the only separator.
TEST(TableFiles, TabSeparatedTextKeepsCommas) {
  const auto parsed = P::parseTable("Umsatz\t1.234,56\nAnteil\t3,5 %\n", '\t', DecimalMark::period, kWhen, {});
  EXPECT_EQ(parsed.fields,
            (std::vector<EvidenceField>{{"Umsatz", "1234.56", "", kWhen}, {"Anteil", "3.5", "percent", kWhen}}));
}

struct WordsCase {
  std::string line;
  std::string value;
  std::string unit;
};

// Units in the user's words, in any case; lines as a German, French or
// Spanish dashboard writes them.
TEST(MetricLines, UnitsInTheUsersWords) {
  const std::vector<WordsCase> cases = {
      {"Anteil 12,5 Prozent", "12,5", "percent"},
      {"Anteil 12,5 PROZENT", "12,5", "percent"},
      {"Taux 4,5 pourcent", "4,5", "percent"},
      {"Taux 4,5 pour cent", "4,5", "percent"},
      {"Tasa 7 por ciento", "7", "percent"},
      {"Quote 3,5%", "3,5", "percent"},
      {"Dauer 30 Sekunden", "30", "seconds"},
      {"Dauer 30 Sek.", "30", "seconds"},
      {"Dur\xC3\xA9\x65 12 secondes", "12", "seconds"},
      {"Dur\xC3\xA9\x65 12 s", "12", "seconds"},
      {"Tiempo 2 segundos", "2", "seconds"},
      {"Tiempo 2 seg.", "2", "seconds"},
      {"Ladezeit 250 Millisekunden", "0,25", "seconds"},
      {"Sitzung 3 Minuten", "180", "seconds"},
      {"Laufzeit 2 Stunden", "7200", "seconds"},
      {"Umsatz 1.234,56 Dollar", "1234,56", "usd"},
      {"Ventas 5 d\xC3\xB3lares", "5", "usd"},
      {"Umsatz 1.234,56 $", "1234,56", "usd"},
      {"Umsatz 1.234,56 \xE2\x82\xAC", "1234,56", ""},
      {"Sekundenschlaf 5", "5", ""},
  };
  for (const auto& c : cases) {
    const auto rows = P::fieldsFromLines({c.line}, DecimalMark::comma, kWhen);
    ASSERT_EQ(rows.size(), 1u) << c.line;
    EXPECT_EQ(rows[0].valueText, c.value) << c.line;
    EXPECT_EQ(rows[0].unit, c.unit) << c.line;
  }
}

// Lines around the number's edges: signs, currency, weeks, dates, times,
// digit groups that may be two numbers. A reading that is not certain
// leaves the value empty or asks, never a part of the number.
TEST(MetricLines, EdgesOfANumber) {
  struct Case {
    std::string line;
    std::optional<EvidenceField> period;
    std::optional<EvidenceField> comma;
  };
  const std::optional<EvidenceField> none;
  const std::vector<Case> cases = {
      {"Wochenbericht KW 50", none, none},
      {"Week 9/2026", none, none},
      {"Semaine 12", none, none},
      {"Stand: 12.05.2026", none, none},
      {"Report 2026-05-12", none, none},
      {"Umsatz KW 50: 1.234,56", EvidenceField{"Umsatz KW 50", "1234.56", "", kWhen},
       EvidenceField{"Umsatz KW 50", "1234,56", "", kWhen}},
      // A rate ("per week") or a week past 53 is a value.
      {"Sessions per week 12", EvidenceField{"Sessions per week", "12", "", kWhen},
       EvidenceField{"Sessions per week", "12", "", kWhen}},
      {"Week 120", EvidenceField{"Week", "120", "", kWhen}, EvidenceField{"Week", "120", "", kWhen}},
      {"Um 12:30", EvidenceField{"Um 12:30", "", "", kWhen}, EvidenceField{"Um 12:30", "", "", kWhen}},
      {"Change +5%", EvidenceField{"Change", "5", "percent", kWhen}, EvidenceField{"Change", "5", "percent", kWhen}},
      {"Saldo: -\xE2\x82\xAC"
       "1.234,56",
       EvidenceField{"Saldo", "-1234.56", "", kWhen}, EvidenceField{"Saldo", "-1234,56", "", kWhen}},
      // A loss or an aside: no guess.
      {"Saldo (1.234,56)", EvidenceField{"Saldo (1.234,56)", "", "", kWhen},
       EvidenceField{"Saldo (1.234,56)", "", "", kWhen}},
      {"Saldo -1.234,56", EvidenceField{"Saldo", "-1234.56", "", kWhen}, EvidenceField{"Saldo", "-1234,56", "", kWhen}},
      {"Umsatz \xE2\x82\xAC"
       "1.234,56",
       EvidenceField{"Umsatz \xE2\x82\xAC", "1234.56", "", kWhen},
       EvidenceField{"Umsatz \xE2\x82\xAC", "1234,56", "", kWhen}},
      {"Besucher 1 234", EvidenceField{"Besucher", "1234", "", kWhen}, EvidenceField{"Besucher", "1234", "", kWhen}},
      {"Besucher 1\xE2\x80\x89"
       "234 567",
       EvidenceField{"Besucher 1\xE2\x80\x89"
                     "234 567",
                     "", "", kWhen},
       EvidenceField{"Besucher 1\xE2\x80\x89"
                     "234 567",
                     "", "", kWhen}},
      {"Besucher 12\xE2\x80\x89"
       "34",
       EvidenceField{"Besucher 12\xE2\x80\x89"
                     "34",
                     "", "", kWhen},
       EvidenceField{"Besucher 12\xE2\x80\x89"
                     "34",
                     "", "", kWhen}},
      {"Umsatz 1'234.50 CHF", EvidenceField{"Umsatz", "1234.5", "", kWhen},
       EvidenceField{"Umsatz", "1234,5", "", kWhen}},
      {"Umsatz 1\xE2\x80\x99"
       "234\xE2\x80\x99"
       "567",
       EvidenceField{"Umsatz", "1234567", "", kWhen}, EvidenceField{"Umsatz", "1234567", "", kWhen}},
  };
  for (const auto& c : cases) {
    for (const auto mark : {DecimalMark::period, DecimalMark::comma}) {
      const auto rows = P::fieldsFromLines({c.line}, mark, kWhen);
      const auto& want = mark == DecimalMark::comma ? c.comma : c.period;
      EXPECT_EQ(rows, want ? std::vector<EvidenceField>{*want} : std::vector<EvidenceField>{}) << c.line;
    }
  }
}

const std::string kCheck = "check this number";

// A line that asks: what it says, no value, and why.
EvidenceField asking(const std::string& line, const std::string& unit = "") {
  return EvidenceField{line, "", unit, kWhen, std::nullopt, kCheck};
}

// Scale words and abbreviations beside a number scale it as they say, in
// German, French, Spanish and English; a word that means different amounts
// in these languages, or a scale named in the label, makes the line ask.
// Never the bare number. PDF text and recognised lines are read so too.
TEST(MetricLines, ScaleWordsScaleTheValueOrAsk) {
  struct Case {
    std::string line;
    // Empty: the line asks.
    std::string value;
    std::string unit = "";
  };
  const std::vector<Case> cases = {
      {"Umsatz 1,2 Mio. $", "1200000", "usd"},
      {"Umsatz 1,2 Mio.\xE2\x82\xAC", "1200000"},
      {"Umsatz 1,5 Millionen", "1500000"},
      {"Umsatz 12 Tsd.", "12000"},
      {"Umsatz 12 Tsd. \xE2\x82\xAC", "12000"},
      {"Umsatz 12 Tausend", "12000"},
      {"Umsatz 250 T\xE2\x82\xAC", "250000"},
      {"Umsatz 250 T$", "250000", "usd"},
      {"Umsatz 250 TEUR", "250000"},
      {"Umsatz 3 Mrd", "3000000000"},
      {"Umsatz 3 Mrd.\xE2\x82\xAC", "3000000000"},
      {"Umsatz 2 Milliarden", "2000000000"},
      {"Umsatz 2 Billionen", "2000000000000"},
      {"Chiffre d'affaires 3 mille", "3000"},
      {"Chiffre d'affaires 2 millions", "2000000"},
      {"Chiffre d'affaires 2 milliards d'euros", "2000000000"},
      {"Ventas 3 millones", "3000000"},
      {"Ventas 2 mil millones", "2000000000"},
      {"Ventas 2 billones", "2000000000000"},
      {"Revenue 4 thousand", "4000"},
      {"Revenue 5 Mn", "5000000"},
      {"Revenue 3 Bn", "3000000000"},
      {"Revenue $3 bn", "3000000000", "usd"},
      {"Revenue 5 k$", "5000", "usd"},
      {"ARR 2M", "2000000"},
      // Ten to the ninth or twelfth, a thousand or a million, billion or bytes.
      {"Revenue 2 billion", ""},
      {"Umsatz 2 Billion", ""},
      {"Chiffre d'affaires 2 billions", ""},
      {"Revenue 2 trillion", ""},
      {"Ventas 5 mil", ""},
      {"Revenue $2B", ""},
      // The scale in the label, or after the number.
      {"Umsatz (Mio. \xE2\x82\xAC) 1,2", ""},
      {"Umsatz in Tsd. \xE2\x82\xAC: 1.234", ""},
      {"Revenue ($M): 1.2", ""},
      {"Revenue (k) 12", ""},
      {"Revenue in thousands: 1,234", ""},
      {"Ventas (miles de euros, mil) 12", ""},
      {"Chiffre d'affaires (en milliers d'euros) 12", ""},
      {"Revenue 12 (in millions)", ""},
      {"Umsatz (Mill.) 5", ""},
      {"Ventas (Mn) 5", ""},
      // Words that are no scale.
      {"Sitzung 3 Minuten", "180", "seconds"},
      {"Ladezeit 250 ms", "0.25", "seconds"},
      {"Kabel 5 mm", "5"},
      {"Plan B 5", "5"},
      {"Steel mill output 5", "5"},
      {"Bio-Umsatz 5", "5"},
  };
  for (const char* locale : {test::kPeriodDecimalLocale, test::kCommaDecimalLocale}) {
    const auto mark = decimalMarkOfLocale(locale);
    for (const auto& c : cases) {
      const auto rows = P::fieldsFromLines({c.line}, mark, kWhen);
      ASSERT_EQ(rows.size(), 1u) << c.line;
      if (c.value.empty()) {
        EXPECT_EQ(rows[0], asking(c.line)) << c.line << " in " << locale;
        continue;
      }
      std::string value = c.value;
      if (mark == DecimalMark::comma) std::replace(value.begin(), value.end(), '.', ',');
      EXPECT_EQ(rows[0].valueText, value) << c.line << " in " << locale;
      EXPECT_EQ(rows[0].unit, c.unit) << c.line;
      EXPECT_EQ(rows[0].doubt, std::nullopt) << c.line;
    }
  }
  // Both readings of the digits, each scaled.
  EXPECT_EQ(P::fieldsFromLines({"Umsatz 1.234 Mio"}, DecimalMark::comma, kWhen),
            (std::vector<EvidenceField>{{"Umsatz", "1234000000", "", kWhen, "1234000"}}));
}

// The routes by which a table's separator cut numbers in two, each read
// whole under de_DE and en_US; where the separator stays in doubt the rows
// ask.
INSTANTIATE_TEST_SUITE_P(
    SeparatorRoutes, TableFile,
    testing::Values(TableCase{"TitleWithACommaAboveATable",
                              "Bericht, Januar 2024\nUmsatz;1.234,56\nKosten;987,65\n",
                              {{"Umsatz", "1234.56", "", kWhen}, {"Kosten", "987.65", "", kWhen}},
                              {{"Umsatz", "1234,56", "", kWhen}, {"Kosten", "987,65", "", kWhen}}},
                    TableCase{
                        "TitleWithACommaAboveAHeader",
                        "Bericht, Januar 2024\r\nKennzahl;Wert;Einheit\r\nUmsatz;1.234,56;EUR\r\nAnteil;12,5;%\r\n",
                        {{"Umsatz", "1234.56", "EUR", kWhen}, {"Anteil", "12.5", "%", kWhen}},
                        {{"Umsatz", "1234,56", "EUR", kWhen}, {"Anteil", "12,5", "%", kWhen}}},
                    TableCase{"AScaleInTheTitleOrHeader",
                              "Kennzahl;Wert (Tsd. \xE2\x82\xAC)\nUmsatz;1.234\nKosten;987\n",
                              {asking("Umsatz"), asking("Kosten")},
                              {asking("Umsatz"), asking("Kosten")}},
                    TableCase{"AnySeparatorExcelNames",
                              "sep=|\nUmsatz|1.234,56\nKosten|987,65\n",
                              {{"Umsatz", "1234.56", "", kWhen}, {"Kosten", "987.65", "", kWhen}},
                              {{"Umsatz", "1234,56", "", kWhen}, {"Kosten", "987,65", "", kWhen}}},
                    TableCase{"AQuoteInsideACell",
                              "Monitor 27\" Absatz;1.234\nKabel;12\n",
                              {{"Monitor 27\" Absatz", "1.234", "", kWhen, "1234"}, {"Kabel", "12", "", kWhen}},
                              {{"Monitor 27\" Absatz", "1234", "", kWhen, "1,234"}, {"Kabel", "12", "", kWhen}}},
                    TableCase{"TwoSeparatorsFitAlike",
                              "1;2\t3\n4;5\t6\n",
                              {asking("1;2"), asking("4;5")},
                              {asking("1;2"), asking("4;5")}},
                    TableCase{"ACommaTableWithOneCutNumber",
                              "Besucher,12\nKunden,7\nUmsatz;1,5\n",
                              {asking("Besucher,"), asking("Kunden,"), asking("Umsatz")},
                              {asking("Besucher,"), asking("Kunden,"), asking("Umsatz")}}),
    [](const auto& info) { return info.param.name; });

// A unit cell says what a typed unit says: time words convert the value to
// seconds, a scale multiplies it, and a value whose own unit disagrees with
// the cell's is marked with what disagrees instead of being read as the
// cell says.
TEST(TableFiles, UnitCellsConvertOrSayWhatDisagrees) {
  const std::string text =
      "Kennzahl;Wert;Einheit\nDauer;5;minutos\nLaufzeit;2;Stunden\nAbbruch;3;heures\nLadezeit;250;ms\n"
      "Umsatz;1,2;Mio. \xE2\x82\xAC\nKosten;3;Tsd. $\nWarten;5 Minuten;minutos\nQuote;12,5 %;USD\n"
      "Betrag;1.234,56 \xE2\x82\xAC;USD\nZeit;5 Minuten;count\nBesucher;4;people\n";
  const auto disagrees = [](std::string label, std::string unit, std::string why) {
    return EvidenceField{std::move(label), "", std::move(unit), kWhen, std::nullopt, std::move(why)};
  };
  const std::vector<EvidenceField> rows = {{"Dauer", "300", "seconds", kWhen},
                                           {"Laufzeit", "7200", "seconds", kWhen},
                                           {"Abbruch", "10800", "seconds", kWhen},
                                           {"Ladezeit", "0.25", "seconds", kWhen},
                                           {"Umsatz", "1200000", "\xE2\x82\xAC", kWhen},
                                           {"Kosten", "3000", "usd", kWhen},
                                           {"Warten", "300", "seconds", kWhen},
                                           disagrees("Quote", "USD", "value in % but unit USD"),
                                           disagrees("Betrag", "USD", "value in \xE2\x82\xAC but unit USD"),
                                           disagrees("Zeit", "count", "value in Minuten but unit count"),
                                           {"Besucher", "4", "people", kWhen}};
  for (const char* locale : {test::kPeriodDecimalLocale, test::kCommaDecimalLocale}) {
    const auto mark = decimalMarkOfLocale(locale);
    auto want = rows;
    if (mark == DecimalMark::comma) want[3].valueText = "0,25";
    EXPECT_EQ(P::fieldsFromCSVText(text, mark, kWhen), want) << locale;
  }
}

// A quote that opens no cell swallows nothing: every row after it is read.
TEST(TableFiles, AQuoteInsideACellIsACharacter) {
  std::string text = "Monitor 27\" Absatz;1.234,5\n";
  for (int i = 0; i < 20; ++i) text += "Zeile " + std::to_string(i) + ";" + std::to_string(i) + "\n";
  EXPECT_EQ(P::fieldsFromCSVText(text, DecimalMark::comma, kWhen).size(), 21u);
  EXPECT_EQ(P::cellSeparator("Bericht, Januar 2024\nUmsatz;1.234,56\nKosten;987,65\n"), ';');
  EXPECT_EQ(P::cellSeparator("Week,Visitors\n1,200\n2,300\n"), ',');
}

}  // namespace
}  // namespace bv
