// Dashboard lines, PDF text and recognised text read as rows: label, value
// and unit, in the user's convention.
#include "evidence/local_evidence_parser.h"
#include "evidence_printers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stop_token>
#include <string>
#include <vector>

#include "core/concurrency/cancelled.h"
#include "numbers/user_decimal_mark.h"
#include "parser_cases.h"
#include "support/scoped_locale.h"

namespace bv {
namespace {

using namespace parser_cases;

// One line, and the single row it must give when read with the period convention; an empty value
// with the whole line as label means the line was kept but no number was taken, as "12:30" stays
// label "12:30" with value "".
struct LineCase {
  std::string line;
  std::string label;
  std::string value;
  std::string unit;
  // What the value reads as in the other convention, when that differs.
  std::optional<std::string> other = std::nullopt;
};

// Value-parameterised fixture: each instantiation below runs the one test body once per LineCase.
class MetricLine : public testing::TestWithParam<LineCase> {};

// Exactly one row per line, so a case with no number still yields a row; the whole EvidenceField
// is compared, so a missing or extra `other` reading fails as a wrong value does.
TEST_P(MetricLine, ReadsLabelValueAndUnit) {
  const auto& c = GetParam();
  const auto rows = P::fieldsFromLines({c.line}, kPeriod, kAt);
  // ASSERT, not EXPECT, because rows[0] on an empty result would index past the end.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (EvidenceField{c.label, c.value, c.unit, kAt, c.other})) << c.line;
}

// An 81-character run before " 5": the expected row keeps only 80 characters of label and drops
// the number, so one case checks both the label cap and that the value is lost with it.
const std::string k81 = std::string(81, 'a');

// "Revenue: $1,234.50" has no second reading because ".50" settles the comma as a group mark,
// while "Revenue $ 1,234" also reads as 1.234 and carries it in `other`; a number that opens the
// line ("1,234 active users") or sits in a label word ("Q3") is not taken as the value.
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
        // Lines parted by tabs are a table's rows.
        LineCase{"Tab\there 5", "Tab here", "5", ""}, LineCase{"Score = 7", "Score", "7", ""},
        LineCase{"Score =\xE2\x80\x93- :: 7", "Score", "7", ""},
        // Control characters never reach a label (NEL, as every line break, ends the row).
        LineCase{"Re\x01ve\x1bnue\xC2\x9B 5", "Revenue", "5", ""}, LineCase{"\x01\x02 5", "5", "", ""}));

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
                                         // Bidirectional marks change the display, not the number.
                                         LineCase{"\xE2\x80\x8FRevenue \xE2\x80\x8E"
                                                  "1,234\xE2\x81\xA9",
                                                  "Revenue", "1234", "", "1.234"},
                                         LineCase{"Rate \xE2\x81\xA6"
                                                  "4.5%\xE2\x81\xA9",
                                                  "Rate", "4.5", "percent"}));

// Of the four lines only "Visitors 5" has a digit, so exactly one row with an empty unit comes
// back; no title or header line survives as a row.
TEST(LocalEvidenceParser, LinesWithoutADigitAreNoRows) {
  EXPECT_EQ(P::fieldsFromLines({"Weekly report", "  Hello  ", "Metric Value", "Visitors 5"}, kPeriod, kAt),
            (std::vector<EvidenceField>{{"Visitors", "5", "", kAt}}));
}

// No time is measured here; each huge line must still give exactly one row with a label of at most
// 80 characters under both conventions.
TEST(LocalEvidenceParser, TimeIsLinearOnAnyLine) {
  // Each of these took a backtracking pattern quadratic time.
  std::string commas;
  // 500000 "1," groups ending in "1x": about a million characters of digit groups that fail only
  // at the last one.
  for (int i = 0; i < 500000; ++i) commas += "1,";
  commas += "1x";
  std::string spaced;
  // 600000 characters alternating minus and dollar before a single digit.
  for (int i = 0; i < 300000; ++i) spaced += "-$";
  spaced += "1";
  // A label joined to its number by a long run of marks and spaces.
  std::string joined = "A";
  // Even i appends a space and a two-byte space, odd i a run of colon, minus, space, a three-byte
  // mark and equals; only separators lie between "A" and "5".
  for (int i = 0; i < 100000; ++i) joined += i % 2 ? ":- \xE2\x80\x93=" : " \xC2\xA0";
  joined += "5";
  // 1 << 20 is 1048576 fives followed by "x".
  for (const auto& line : {commas, spaced, std::string(1 << 20, '5') + "x", joined}) {
    for (const auto mark : {kPeriod, kComma}) {
      const auto rows = P::fieldsFromLines({line}, mark, kAt);
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_LE(rows[0].label.size(), 80u);
    }
  }
  // Beyond the bound, the joined line's separators are all dropped, leaving label "A" and value
  // "5".
  EXPECT_EQ(P::fieldsFromLines({joined}, kPeriod, kAt), (std::vector<EvidenceField>{{"A", "5", "", kAt}}));
}

// The row cap holds while the text is read, and what it cuts is counted: 100000 lines with maxRows
// 10 give 10 fields and 99990 left out.
TEST(LocalEvidenceParser, RowsAreBoundedWhileParsing) {
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "Signups " + std::to_string(i % 10) + "\n";
  const auto lines = P::parseText(text, kPeriod, kAt, {.maxRows = 10, .stop = {}});
  EXPECT_EQ(lines.fields.size(), 10u);
  EXPECT_EQ(lines.rowsLeftOut, 99990u);
  // A header and three data rows, the first with a 50000-character label; with maxRows 2 there are
  // 2 fields and 1 left out, so that long row counts like any other.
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
  // Row expected with kPeriod; its value text uses the period, and `other` holds the reading in
  // the comma form when the line allows one.
  EvidenceField period;
  // Row expected with kComma, as "12,5"; group marks are dropped from both, so "1.234.567" is
  // "1234567" in each.
  EvidenceField comma;
};

class Conventions : public testing::TestWithParam<ConventionCase> {};

// The same line under both conventions, each expecting exactly one row.
TEST_P(Conventions, ReadEachLineInTheUsersForm) {
  const auto& c = GetParam();
  EXPECT_EQ(P::fieldsFromLines({c.line}, kPeriod, kAt), std::vector<EvidenceField>{c.period}) << c.line;
  EXPECT_EQ(P::fieldsFromLines({c.line}, kComma, kAt), std::vector<EvidenceField>{c.comma}) << c.line;
}

// Worked cases: "Budget $1.234k" is 1.234 × 1000 = 1234 in the period form, with 1234 × 1000 =
// 1234000 as the other reading, and the comma form swaps them; "Dauer 1,5 min" is 1.5 × 60 = 90
// and "Laufzeit 8,2 h" 8.2 × 3600 = 29520, whole numbers, so both forms print alike; "Antwort 16,1
// ms" is 16.1 / 1000 = 0.0161.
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
        ConventionCase{"Mixed 1,234 567", {"Mixed 1,234 567", "", "", kAt}, {"Mixed 1,234 567", "", "", kAt}},
        // Units convert exactly to what was written.
        ConventionCase{"Latency 350 ms", {"Latency", "0.35", "seconds", kAt}, {"Latency", "0,35", "seconds", kAt}},
        ConventionCase{"Dauer 1,5 min", {"Dauer", "90", "seconds", kAt}, {"Dauer", "90", "seconds", kAt}},
        ConventionCase{"Laufzeit 8,2 h", {"Laufzeit", "29520", "seconds", kAt}, {"Laufzeit", "29520", "seconds", kAt}},
        ConventionCase{
            "Antwort 16,1 ms", {"Antwort", "0.0161", "seconds", kAt}, {"Antwort", "0,0161", "seconds", kAt}}));

// The Unit column's text is kept as written ("USD"), unlike lines, where unit words become "usd".
TEST(LocalEvidenceParser, TablesReadInTheUsersForm) {
  // Quoted cells keep their commas from splitting columns; the Rate row's Unit cell is empty, yet
  // its "%" still gives unit "percent".
  const std::string table = "Metric,Value,Unit\nKunden,1.234,count\nUmsatz,\"1.234,56\",USD\nRate,\"12,5%\",\n";
  // A count has no fraction: of "1.234"'s two readings only 1234 is one.
  EXPECT_EQ(P::fieldsFromCSVText(table, kComma, kAt), (std::vector<EvidenceField>{{"Kunden", "1234", "count", kAt},
                                                                                  {"Umsatz", "1234,56", "USD", kAt},
                                                                                  {"Rate", "12,5", "percent", kAt}}));
  // With the period convention only the written decimal mark changes; Kunden stays 1234 because a
  // count rules out the 1.234 reading.
  EXPECT_EQ(P::fieldsFromCSVText(table, kPeriod, kAt), (std::vector<EvidenceField>{{"Kunden", "1234", "count", kAt},
                                                                                   {"Umsatz", "1234.56", "USD", kAt},
                                                                                   {"Rate", "12.5", "percent", kAt}}));
}

// The process's own locale plays no part: the convention is given.
TEST(LocalEvidenceParser, TheProcessLocaleChangesNothing) {
  // "Umsatz 1,234" gives 1234 with "1.234" as the other reading; "Rate 0,5" has one digit after
  // its comma, which fits only the comma-decimal form, so it reads 0.5 with no other.
  const std::vector<std::string> lines = {"Conversion 4.5%", "Umsatz 1,234", "Rate 0,5"};
  const auto inC = P::fieldsFromLines(lines, kPeriod, kAt);
  // For the rest of this scope the process runs in the comma-decimal locale; the rows must equal
  // those taken before it.
  const test::ScopedLocale german(test::kCommaDecimalLocale);
  EXPECT_EQ(P::fieldsFromLines(lines, kPeriod, kAt), inC);
  EXPECT_EQ(
      inC, (std::vector<EvidenceField>{
               {"Conversion", "4.5", "percent", kAt}, {"Umsatz", "1234", "", kAt, "1.234"}, {"Rate", "0.5", "", kAt}}));
}

// A stop requested before the call: both parsers must throw Cancelled rather than return, even on
// text of 100000 newlines that holds no row.
TEST(LocalEvidenceParser, AStopEndsTheParse) {
  std::stop_source stop;
  stop.request_stop();
  const std::string text(100000, '\n');
  // kMaxRows as the cap, so only the stop can end the parse.
  EXPECT_THROW(P::parseText(text, kPeriod, kAt, {.maxRows = P::kMaxRows, .stop = stop.get_token()}), Cancelled);
  EXPECT_THROW(P::parseCSVText(text, kPeriod, kAt, {.maxRows = P::kMaxRows, .stop = stop.get_token()}), Cancelled);
}

// With no time given, every row gets one shared observedAt, checked here only by its 20-character
// length and final 'Z'; empty and whitespace-only lines, a tab included, give no row.
TEST(LocalEvidenceParser, LinesSkipBlanksAndShareOneTime) {
  const auto rows = P::fieldsFromLines({"", " \t ", "A 1", "B 2"}, kPeriod);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].observedAt, rows[1].observedAt);
  EXPECT_EQ(rows[0].observedAt.size(), 20u);
  EXPECT_EQ(rows[0].observedAt.back(), 'Z');
}

// numberText never writes an exponent or a digit group: 1e16 gives all 17 digits, 1.5e-7 gives
// "0.00000015", 1200 stays "1200"; 0.1 + 0.2 keeps all 17 significant digits, and -0.0 is written
// "0"; the comma form only swaps the decimal mark.
TEST(LocalEvidenceParser, NumberText) {
  struct Case {
    double value;
    std::string period;
    std::string comma;
  };
  const std::vector<Case> cases = {{3.0, "3", "3"},
                                   {0.1 + 0.2, "0.30000000000000004", "0,30000000000000004"},
                                   {0.00005, "0.00005", "0,00005"},
                                   {0.000001, "0.000001", "0,000001"},
                                   {-0.0, "0", "0"},
                                   {-5, "-5", "-5"},
                                   {45.5, "45.5", "45,5"},
                                   {-1234.56, "-1234.56", "-1234,56"},
                                   {0.0001, "0.0001", "0,0001"},
                                   {1e16, "10000000000000000", "10000000000000000"},
                                   {1.5e-7, "0.00000015", "0,00000015"},
                                   {-1.25e-10, "-0.000000000125", "-0,000000000125"},
                                   {1200, "1200", "1200"},
                                   {0.005, "0.005", "0,005"}};
  for (const auto& c : cases) {
    EXPECT_EQ(P::numberText(c.value, kPeriod), c.period) << c.value;
    EXPECT_EQ(P::numberText(c.value, kComma), c.comma) << c.value;
    // What the review shows, it reads back as the same number.
    for (const auto mark : {kPeriod, kComma}) {
      // Round trip: the text read back with the same mark must give exactly the same double,
      // compared with ==, not within a tolerance.
      const auto back = metric_number::readGrouped(P::numberText(c.value, mark), mark);
      ASSERT_TRUE(back) << c.value;
      EXPECT_EQ(back->value, c.value == 0 ? 0.0 : c.value);
    }
  }
}

// Lowercased, with each run of other characters folded to one "_" and trimmed at both ends ("MRR
// ($)" gives "mrr"); a leading digit gets an "m" ("m2024_revenue"), a label with no ASCII letter
// or digit gives "mx", a one-character key gets an "x", and keys are cut to 48 characters, so 60
// b's give 48.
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

TEST(LocalEvidenceParser, HostileLinesStayBounded) {
  // One huge line of digits and separators: no crash, at most one row.
  std::string line = "Total ";
  // 200000 "1," groups after "Total ", about 400000 characters in one line.
  for (int i = 0; i < 200000; ++i) line += "1,";
  // The second line is built with an explicit length of 9 so its leading NUL byte is kept; it
  // still yields a row.
  const auto rows = P::fieldsFromLines({line, std::string("\0\x01\x1b[31m 5", 9)}, kPeriod, kAt);
  ASSERT_EQ(rows.size(), 2u);
  // A bound in bytes, allowing four bytes for each of 80 characters.
  EXPECT_LE(rows[0].label.size(), 80u * 4);
}

// Expected value text and unit for a line read with the comma convention; the label is not
// checked.
struct WordsCase {
  std::string line;
  std::string value;
  std::string unit;
};

// Units in the user's words, in any case; lines as a German, French or
// Spanish dashboard writes them.
TEST(MetricLines, UnitsInTheUsersWords) {
  // "Ladezeit 250 Millisekunden" is 250 / 1000 = 0,25 seconds and "Sitzung 3 Minuten" 3 × 60 =
  // 180; a "$" after the number gives usd while the other currency symbol gives no unit, and
  // "Sekundenschlaf 5" gets none because the unit word only begins a longer word ahead of the
  // number.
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
  // An empty optional means no row at all, unlike an empty value, which is still a row labelled
  // with the whole line.
  struct Case {
    std::string line;
    std::optional<EvidenceField> period;
    std::optional<EvidenceField> comma;
  };
  const std::optional<EvidenceField> none;
  // Week numbers and dates give no row, while "Week 120" is past 53 and so a value; a bracketed
  // amount keeps the whole line with no value rather than a guessed sign; a thin-space group of
  // two digits ("12" then "34") is refused; apostrophe group marks are read, and "CHF" gives no
  // unit.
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
      // A case with no row expects an empty vector, so any row produced fails it.
      EXPECT_EQ(rows, want ? std::vector<EvidenceField>{*want} : std::vector<EvidenceField>{}) << c.line;
    }
  }
}

}  // namespace
}  // namespace bv
