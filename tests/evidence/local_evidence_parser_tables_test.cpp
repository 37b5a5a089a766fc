// Table files (CSV and tab-separated text) read as rows: the cell separator,
// quoted cells, headers and unit cells.
#include "evidence/local_evidence_parser.h"
#include "evidence_printers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "numbers/user_decimal_mark.h"
#include "parser_cases.h"
#include "support/scoped_locale.h"

namespace bv {
namespace {

using namespace parser_cases;

// One file's text and the rows fieldsFromCSVText must give for it under a period decimal mark and
// kAt. The name becomes the test's name through the lambda at the end of the instantiation, so
// each case's name must be unique and hold only letters, digits and underscores.
struct CSVCase {
  std::string name;
  // The whole file as read, with its quotes and line breaks; some cases use \r\n endings and must
  // give the same rows as \n.
  std::string text;
  // Expected in file order. Empty means the file gives no row, as for HeaderOnly, where a header
  // line alone yields nothing.
  std::vector<EvidenceField> rows;
};

// Each CSVCase runs once through GivesRows, always with kPeriod and kAt, so these cases do not
// vary the decimal mark.
class CSVText : public testing::TestWithParam<CSVCase> {};

// Where a cell reads two ways the fifth member holds the other reading: under kPeriod, "$1,200" in
// HeaderHints reads as 1200 and also carries "1.2".
TEST_P(CSVText, GivesRows) { EXPECT_EQ(P::fieldsFromCSVText(GetParam().text, kPeriod, kAt), GetParam().rows); }

// Cases cover headers and unit cells, quoting, control characters, blank rows, exponents and a
// value too large to take ("1e15" gives an empty value but keeps the row).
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
                    // Never one number across cells: each cell's is offered.
                    CSVCase{"HeaderlessSplitAmount",
                            "Visitors, $1,200",
                            {pickOne("Visitors", "Visitors, $1,200", {{"", "1", "usd"}, {"", "200", ""}}, kAt)}},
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
                    CSVCase{"TooLargeCell", "Huge,1e15", {{"Huge", "", "", kAt}}},
                    CSVCase{"UnclosedQuote", "A,\"5", {{"A", "5", "", kAt}}}),
    [](const auto& info) { return info.param.name; });

// The label limit is pinned exactly: a 100-character label must come back as its first 80
// characters.
TEST(LocalEvidenceParser, LongLabelsAreCut) {
  const std::string label(100, 'x');
  // The header line makes the file a headed table, so the long cell is read as the label and "1"
  // as the value.
  const auto rows = P::fieldsFromCSVText("label,value\n" + label + ",1\n", kPeriod, kAt);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].label, std::string(80, 'x'));
}

// Tables as spreadsheets write them: the file says which character parts
// its cells, quoted cells keep theirs.
TEST(TableFiles, FindTheirCellSeparator) {
  // Each pair holds a file's text and the separator cellSeparator must pick; std::nullopt means no
  // separator, and the lines are read as text.
  const std::vector<std::pair<std::string, std::optional<char>>> cases = {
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
      // The only separator cuts the numbers of the rows it parts: none,
      // the lines are text. Cells that are each a value are not cut.
      {"Visitors 12,500\nSignups 1,200\n", std::nullopt},
      {"Week,Visitors\n1,200\n2,300\n", ','},
      {"Q1,5,7\nQ2,6,8\n", ','},
  };
  // The text is printed with each failure so a wrong pick names its file.
  for (const auto& [text, separator] : cases) EXPECT_EQ(P::cellSeparator(text), separator) << text;
}

// One file with the rows expected under each decimal mark; the two lists differ only in how values
// are written, such as "1234.56" against "1234,56".
struct TableCase {
  std::string name;
  std::string text;
  // Rows expected when the locale's mark is a period.
  std::vector<EvidenceField> period;
  // Rows expected when the locale's mark is a comma.
  std::vector<EvidenceField> comma;
};

// Shared by the Spreadsheets and SeparatorRoutes instantiations, so ReadsInEachLocale runs over
// both lists of cases.
class TableFile : public testing::TestWithParam<TableCase> {};

// The same file reads alike under de_DE and en_US, but for the form its
// values are shown in; a value that reads two ways reads as the file's other
// numbers show ("1.234" beside "1.234,56"), or carries both readings.
TEST_P(TableFile, ReadsInEachLocale) {
  // The case is fixed for both loop passes; only the mark changes between them.
  const auto& c = GetParam();
  // The locale names come from the test support header; each is turned into its decimal mark
  // before the file is read.
  for (const char* locale : {test::kPeriodDecimalLocale, test::kCommaDecimalLocale}) {
    const auto mark = decimalMarkOfLocale(locale);
    // The comma list is chosen only for the comma mark. In GermanExcel, "1.234,56" must give
    // "1234.56" under the period mark and "1234,56" under the comma mark, so the file is read the
    // same way in both passes.
    EXPECT_EQ(P::fieldsFromCSVText(c.text, mark, kWhen), mark == DecimalMark::comma ? c.comma : c.period) << locale;
  }
}

// Real spreadsheet exports: German Excel with \r\n, a title line above a header, tabs, Swiss
// apostrophes and thin spaces as group marks, and French and Spanish unit words.
INSTANTIATE_TEST_SUITE_P(
    Spreadsheets, TableFile,
    testing::Values(
        TableCase{"GermanExcel",
                  "Umsatz;1.234,56\r\nConversion;3,5 %\r\nBesucher;1.234\r\nFehler;1,2,3\r\n",
                  {{"Umsatz", "1234.56", "", kWhen},
                   {"Conversion", "3.5", "percent", kWhen},
                   {"Besucher", "1234", "", kWhen},
                   {"Fehler 1,2,3", "", "", kWhen}},
                  {{"Umsatz", "1234,56", "", kWhen},
                   {"Conversion", "3,5", "percent", kWhen},
                   {"Besucher", "1234", "", kWhen},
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
  // The "sep=;" line sets the separator and gives no row itself; "1,5" stays "1,5" under the comma
  // mark.
  EXPECT_EQ(P::fieldsFromCSVText("sep=;\r\nUmsatz;1,5\r\n", DecimalMark::comma, kWhen),
            (std::vector<EvidenceField>{{"Umsatz", "1,5", "", kWhen}}));
  // "sep=," wins over the semicolons the rows show, so "Umsatz;netto" stays one label cell and 5
  // is its value.
  EXPECT_EQ(P::fieldsFromCSVText("sep=,\nUmsatz;netto,5\nKosten;brutto,6\n", DecimalMark::comma, kWhen),
            (std::vector<EvidenceField>{{"Umsatz;netto", "5", "", kWhen}, {"Kosten;brutto", "6", "", kWhen}}));
  // A file holding only the separator line gives no rows.
  EXPECT_TRUE(P::fieldsFromCSVText("sep=;", DecimalMark::comma, kWhen).empty());
}

// A tab-separated file is read with its tabs as the only separator.
TEST(TableFiles, TabSeparatedTextKeepsCommas) {
  // Called with the tab directly instead of letting the file pick, so the commas in "1.234,56" and
  // "3,5 %" stay inside their cells.
  const auto parsed = P::parseTable("Umsatz\t1.234,56\nAnteil\t3,5 %\n", '\t', DecimalMark::period, kWhen, {});
  // Under the period mark the values are written with periods: "1.234,56" gives "1234.56", and
  // "3,5 %" gives 3.5 with unit percent.
  EXPECT_EQ(parsed.fields,
            (std::vector<EvidenceField>{{"Umsatz", "1234.56", "", kWhen}, {"Anteil", "3.5", "percent", kWhen}}));
}

// A row under "Tsd. \xE2\x82\xAC": it asks, and carries the scale with the file's
// number when that reads one way only ("1.234" reads two).
EvidenceField under(const std::string& label, const std::string& line, const std::string& fileValue = "") {
  // The row starts with an empty value and keeps the file's line as its source.
  EvidenceField row = asking(label, "", line);
  // The doubt names the scale words in curly quotes, just as the parser words it.
  row.doubt = "under \xE2\x80\x9CTsd. \xE2\x82\xAC\xE2\x80\x9D";
  // Set only when a one-way reading is given. In AScaleInTheTitleOrHeader, "987" carries
  // SectionScale{"Tsd. €", 3, "987"}, while "1.234" reads two ways and carries none.
  if (!fileValue.empty()) row.scale = SectionScale{"Tsd. \xE2\x82\xAC", 3, fileValue};
  return row;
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
                              {under("Umsatz", "Umsatz;1.234"), under("Kosten", "Kosten;987", "987")},
                              {under("Umsatz", "Umsatz;1.234"), under("Kosten", "Kosten;987", "987")}},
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
                              {asking("1;2", "", "1;2 3"), asking("4;5", "", "4;5 6")},
                              {asking("1;2", "", "1;2 3"), asking("4;5", "", "4;5 6")}},
                    TableCase{"ACommaTableWithOneCutNumber",
                              "Besucher,12\nKunden,7\nUmsatz;1,5\n",
                              {asking("Besucher,", "", "Besucher,12"), asking("Kunden,", "", "Kunden,7"),
                               asking("Umsatz", "", "Umsatz;1,5")},
                              {asking("Besucher,", "", "Besucher,12"), asking("Kunden,", "", "Kunden,7"),
                               asking("Umsatz", "", "Umsatz;1,5")}}),
    [](const auto& info) { return info.param.name; });

// A unit cell says what a typed unit says: time words convert the value to
// seconds, a scale multiplies it, and a value whose own unit disagrees with
// the cell's is marked with what disagrees instead of being read as the
// cell says.
TEST(TableFiles, UnitCellsConvertOrSayWhatDisagrees) {
  // Each row puts a value beside a unit cell: time words in several languages, scale words, and
  // units that clash with the value's own.
  const std::string text =
      "Kennzahl;Wert;Einheit\nDauer;5;minutos\nLaufzeit;2;Stunden\nAbbruch;3;heures\nLadezeit;250;ms\n"
      "Umsatz;1,2;Mio. \xE2\x82\xAC\nKosten;3;Tsd. $\nWarten;5 Minuten;minutos\nQuote;12,5 %;USD\n"
      "Betrag;1.234,56 \xE2\x82\xAC;USD\nZeit;5 Minuten;count\nBesucher;4;people\n";
  // The row keeps what the file said beside it.
  const auto disagrees = [](std::string label, std::string unit, std::string why, std::string file) {
    // No second reading (std::nullopt); the reason fills the doubt, and the file's whole line is
    // kept as the source.
    return EvidenceField{std::move(label), "", std::move(unit), kWhen, std::nullopt, std::move(why), std::move(file)};
  };
  // Worked values: 5 minutos gives 5×60=300 seconds, 2 Stunden 7200, 3 heures 10800, 250 ms 0.25,
  // 1,2 Mio. € gives 1200000 with unit €, and 3 Tsd. $ gives 3000 usd.
  const std::vector<EvidenceField> rows = {
      {"Dauer", "300", "seconds", kWhen},
      {"Laufzeit", "7200", "seconds", kWhen},
      {"Abbruch", "10800", "seconds", kWhen},
      {"Ladezeit", "0.25", "seconds", kWhen},
      {"Umsatz", "1200000", "\xE2\x82\xAC", kWhen},
      {"Kosten", "3000", "usd", kWhen},
      {"Warten", "300", "seconds", kWhen},
      disagrees("Quote", "USD", "value in % but unit USD", "Quote;12,5 %;USD"),
      disagrees("Betrag", "USD", "value in \xE2\x82\xAC but unit USD", "Betrag;1.234,56 \xE2\x82\xAC;USD"),
      disagrees("Zeit", "count", "value in Minuten but unit count", "Zeit;5 Minuten;count"),
      {"Besucher", "4", "people", kWhen}};
  // The text is the same in both passes; only the expected form of fractional values changes.
  for (const char* locale : {test::kPeriodDecimalLocale, test::kCommaDecimalLocale}) {
    const auto mark = decimalMarkOfLocale(locale);
    // A copy, so the comma edit made in one pass never reaches the next.
    auto want = rows;
    // Index 3 is Ladezeit, the only expected value with a fraction, so it is the only one whose
    // form depends on the mark.
    if (mark == DecimalMark::comma) want[3].valueText = "0,25";
    EXPECT_EQ(P::fieldsFromCSVText(text, mark, kWhen), want) << locale;
  }
}

// A quote that opens no cell swallows nothing: every row after it is read.
TEST(TableFiles, AQuoteInsideACellIsACharacter) {
  // The quote after 27 stands inside an unquoted cell and must not open a quoted one.
  std::string text = "Monitor 27\" Absatz;1.234,5\n";
  // Twenty more rows, "Zeile 0;0" to "Zeile 19;19", that a quote wrongly taken as opening would
  // fold into one cell.
  for (int i = 0; i < 20; ++i) text += "Zeile " + std::to_string(i) + ";" + std::to_string(i) + "\n";
  // 1 + 20 = 21 rows: every line is read on its own.
  EXPECT_EQ(P::fieldsFromCSVText(text, DecimalMark::comma, kWhen).size(), 21u);
  // The comma in the title line does not outvote the semicolons of the rows below it.
  EXPECT_EQ(P::cellSeparator("Bericht, Januar 2024\nUmsatz;1.234,56\nKosten;987,65\n"), ';');
  // Comma is kept even though "1,200" could be one number, because each cell on its own is a
  // value.
  EXPECT_EQ(P::cellSeparator("Week,Visitors\n1,200\n2,300\n"), ',');
}

}  // namespace
}  // namespace bv
