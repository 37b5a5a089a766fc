// A value is taken without asking only where the file leaves no doubt;
// every other row asks, offering only numbers one cell holds, each as it
// would be sent.
#include "evidence/local_evidence_parser.h"
#include "evidence_printers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser_cases.h"

namespace bv {
namespace {

using namespace parser_cases;

struct FileCase {
  std::string name;
  std::string text;
  DecimalMark mark;
  std::vector<EvidenceField> rows;
};

EvidenceField plain(const std::string& label, const std::string& value, const std::string& unit = "") {
  return EvidenceField{label, value, unit, kWhen};
}

EvidenceField underScale(const std::string& label, const std::string& unit, const std::string& words, int power,
                         const std::string& file, const std::string& source) {
  return EvidenceField{label,        "",
                       unit,         kWhen,
                       std::nullopt, "under \xE2\x80\x9C" + words + "\xE2\x80\x9D",
                       source,       SectionScale{words, power, file}};
}

// A scale the value's unit does not admit: the file's number is offered as
// it stands.
EvidenceField notUnder(const std::string& label, const std::string& unit, const std::string& words,
                       const std::string& value, const std::string& source) {
  EvidenceField row{label, "", unit, kWhen, std::nullopt, "under \xE2\x80\x9C" + words + "\xE2\x80\x9D", source};
  row.choices = {{"", value, unit}};
  return row;
}

class UnlessCertain : public testing::TestWithParam<FileCase> {};

TEST_P(UnlessCertain, Asks) {
  const auto& c = GetParam();
  EXPECT_EQ(P::fieldsFromCSVText(c.text, c.mark, kWhen), c.rows) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Tables, UnlessCertain,
    testing::Values(
        // Numbers of several cells are never read as one.
        FileCase{
            "YearsAsColumns",
            "Metrik;2024;2025;2026\nKunden;310;325;350\n",
            kComma,
            {pickOne("Kunden", "Kunden;310;325;350", {{"2024", "310", ""}, {"2025", "325", ""}, {"2026", "350", ""}})}},
        FileCase{"ThisWeekAndLast",
                 "Metric,This week,Last week\nVisitors,812,790\n",
                 kPeriod,
                 {pickOne("Visitors", "Visitors,812,790", {{"This week", "812", ""}, {"Last week", "790", ""}})}},
        FileCase{"WeeksAsColumns",
                 "Kennzahl;KW 50;KW 51\nUmsatz;12.345,60 \xE2\x82\xAC;11.900,00 \xE2\x82\xAC\n",
                 kComma,
                 {pickOne("Umsatz", "Umsatz;12.345,60 \xE2\x82\xAC;11.900,00 \xE2\x82\xAC",
                          {{"KW 50", "12345,6", "\xE2\x82\xAC"}, {"KW 51", "11900", "\xE2\x82\xAC"}})}},
        // A text cell's digits are never the value while the row has number
        // cells; a column the header names as the value's is.
        FileCase{"PaymentTextBesideAmountAndBalance",
                 "Buchung;Umsatz;Saldo\nBestellung 302-1234567;-39,99;12.345,67\n",
                 kComma,
                 {pickOne("Bestellung 302-1234567", "Bestellung 302-1234567;-39,99;12.345,67",
                          {{"Umsatz", "-39,99", ""}, {"Saldo", "12345,67", ""}})}},
        FileCase{
            "NamedAmountColumn",
            "Datum;Text;Betrag (\xE2\x82\xAC);Saldo (\xE2\x82\xAC)\n15.12.2026;Gehalt 12/2026;3.456,78;12.385,66\n",
            kComma,
            {plain("15.12.2026 Gehalt 12/2026", "3456,78", "\xE2\x82\xAC")}},
        // Two columns that both may be the value: the user says which.
        FileCase{"ArticleNumberAndAmount",
                 "Name,Number,Amount\nWidget,4400,12.50\n",
                 kPeriod,
                 {pickOne("Widget", "Widget,4400,12.50", {{"Number", "4400", ""}, {"Amount", "12.5", ""}})}},
        // A written minus in the forms people and accounting programs use.
        FileCase{"Signs",
                 "Kennzahl;Wert\nErl\xC3\xB6se;1.234,56-\nRabatt;-\xE2\x82\xAC 5,00\nAbzug;- 5,00\nQuote;\xE2\x80\x93"
                 "5 %\n",
                 kComma,
                 {plain("Erl\xC3\xB6se", "-1234,56"), plain("Rabatt", "-5"), plain("Abzug", "-5"),
                  plain("Quote", "-5", "percent")}},
        // A money scale applies to money and bare numbers, never to
        // percentages or times, which offer the file's number as it stands.
        FileCase{"MoneyScaleOverPercentAndTime",
                 "Angaben in Mio. \xE2\x82\xAC\nKennzahl;Wert\nUmsatz;4,7\nMarge;12,5 %\nLadezeit;350 ms\n",
                 kComma,
                 {underScale("Umsatz", "", "Mio. \xE2\x82\xAC", 6, "4,7", "Umsatz;4,7"),
                  notUnder("Marge", "percent", "Mio. \xE2\x82\xAC", "12,5", "Marge;12,5 %"),
                  notUnder("Ladezeit", "seconds", "Mio. \xE2\x82\xAC", "0,35", "Ladezeit;350 ms")}},
        // A scale written as a number, and one in a heading that holds digits.
        FileCase{"ScaleAsANumber",
                 "Position;Betrag (in 1.000 EUR)\nUmsatzerl\xC3\xB6se;4.700\nMaterial;-3.100,5\n",
                 kComma,
                 {underScale("Umsatzerl\xC3\xB6se", "", "in 1.000 EUR", 3, "4700", "Umsatzerl\xC3\xB6se;4.700"),
                  underScale("Material", "", "in 1.000 EUR", 3, "-3100,5", "Material;-3.100,5")}},
        FileCase{"DollarThousands",
                 "Statement of Income\n($000)\nItem,Amount\nCosts,(987)\n",
                 kPeriod,
                 {underScale("Costs", "", "$000", 3, "-987", "Costs,(987)")}},
        FileCase{"ScaleInAHeadingWithAYear",
                 "Umsatz 2024 (Mio. \xE2\x82\xAC)\nRegion;Wert\nNord;4,7\n",
                 kComma,
                 {underScale("Nord", "", "Mio. \xE2\x82\xAC", 6, "4,7", "Nord;4,7")}},
        // A column's scale ends with its table; unit letters are no scale.
        FileCase{"ScaleEndsAtTheNextHeader",
                 "Region;Wert (Tsd. \xE2\x82\xAC)\nNord;830\n\nRegion;Wert\nS\xC3\xBC"
                 "d;950\n",
                 kComma,
                 {underScale("Nord", "", "Tsd. \xE2\x82\xAC", 3, "830", "Nord;830"), plain("S\xC3\xBC"
                                                                                           "d",
                                                                                           "950")}},
        FileCase{"UnitLettersAreNoScale", "Kennzahl;Wert (m)\nH\xC3\xB6he;12\n", kComma, {plain("H\xC3\xB6he", "12")}},
        // Scaled choices, each as it would be sent; a header of a year is no row.
        FileCase{
            "ScaledColumns",
            "Position;Plan [TEUR];Ist [TEUR]\nKosten;800;812,3\n",
            kComma,
            {pickOne("Kosten", "Kosten;800;812,3", {{"Plan [TEUR]", "800000", ""}, {"Ist [TEUR]", "812300", ""}})}},
        FileCase{"YearHeaderUnderAScaleTitle",
                 "Umsatz (in Mio. \xE2\x82\xAC)\nRegion;2026\nNord;4,7\nQuelle: Controlling, Seite 2\n",
                 kComma,
                 {underScale("Nord", "", "in Mio. \xE2\x82\xAC", 6, "4,7", "Nord;4,7")}},
        // Times in labels say nothing of the decimal mark: "1.234" asks.
        FileCase{"MarkFromValueCellsOnly",
                 "Kennzahl;Wert\nStart 12.30 Uhr;5\nUmsatz;1.234\n",
                 kComma,
                 {plain("Start 12.30 Uhr", "5"), EvidenceField{"Umsatz", "1234", "", kWhen, "1,234"}}},
        // A count with a fraction in a file of decimal commas is no count.
        FileCase{"CountWithAFraction",
                 "Kennzahl;Wert;Einheit\nUmsatz;1,5;EUR\nBesucher;274,749;count\n",
                 kComma,
                 {plain("Umsatz", "1,5", "EUR"),
                  EvidenceField{"Besucher", "", "count", kWhen, std::nullopt, kCheck, "Besucher;274,749;count"}}},
        // A table written across: a row of values under a row of names.
        FileCase{"WrittenAcross",
                 "Besucher;Umsatz (\xE2\x82\xAC);Quote\n12.345;45.678,90;3,2 %\n",
                 kComma,
                 {plain("Besucher", "12345"), plain("Umsatz (\xE2\x82\xAC)", "45678,9", "\xE2\x82\xAC"),
                  plain("Quote", "3,2", "percent")}},
        // Footnote marks on a value are no digits of it.
        FileCase{"Footnotes",
                 "Kennzahl;Wert;Einheit\nUmsatz;1.234,56\xC2\xB9;EUR\nBesucher;311*;count\n",
                 kComma,
                 {plain("Umsatz", "1234,56", "EUR"), plain("Besucher", "311", "count")}}),
    [](const auto& info) { return info.param.name; });

struct LinesCase {
  std::string name;
  std::vector<std::string> lines;
  std::vector<EvidenceField> rows;
};

class LinesUnlessCertain : public testing::TestWithParam<LinesCase> {};

TEST_P(LinesUnlessCertain, Ask) { EXPECT_EQ(P::fieldsFromLines(GetParam().lines, kComma, kWhen), GetParam().rows); }

INSTANTIATE_TEST_SUITE_P(
    Lines, LinesUnlessCertain,
    testing::Values(
        // A line with several numbers offers each.
        LinesCase{"TwoNumbers",
                  {"Top 10 Seiten 55 %"},
                  {pickOne("Top", "Top 10 Seiten 55 %", {{"", "10", ""}, {"", "55", "percent"}})}},
        LinesCase{"TwoColumns",
                  {"Sessions 100   200"},
                  {pickOne("Sessions", "Sessions 100   200", {{"", "100", ""}, {"", "200", ""}})}},
        // A month with its year, or a page's number, is no value.
        LinesCase{"MonthAndYear", {"Umsatz 12/2026 987,00 \xE2\x82\xAC"}, {plain("Umsatz 12/2026", "987", "")}},
        LinesCase{"Titles", {"Monatsbericht Dezember 2026", "Bericht Dezember 2026    Seite 1"}, {}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace bv
