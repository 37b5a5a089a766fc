// A table file's layout, decided once for the whole file: the separator,
// whether it wins clearly, the table's width and the decimal mark its
// numbers show. Neither a header, a later heading nor a label ending in
// digits tips it.
#include "evidence/table_layout.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace bv {
namespace {

using LocalEvidenceParser::decideLayout;
using LocalEvidenceParser::TableLayout;
using metric_number::DecimalMark;

constexpr auto kComma = DecimalMark::comma;
constexpr auto kPeriod = DecimalMark::period;
constexpr std::optional<char> kLines = std::nullopt;

TEST(TableLayout, IsDecidedForTheWholeFile) {
  struct Case {
    std::string text;
    TableLayout layout;
  };
  const std::vector<Case> cases = {
      // Labels ending in digits under a header of three columns.
      {"Metric,Value,Unit\nItem A 1,24682,count\nVisitors 20,5020,count\nRevenue,5000,usd\n",
       {',', '"', true, 3, std::nullopt}},
      // A row wider than the header is the row's doubt, not the file's.
      {"label,value\nRevenue,1,234\nCost,500\n", {',', '"', true, 2, std::nullopt}},
      // Every row's label ends in digits the comma could go on: under a
      // header they ask; without one they are lines of text.
      {"Metric,Value\nConversion 1,5\nBounce 4,2\n", {',', '"', false, 2, std::nullopt}},
      {"Visitors 12,500\nSignups 1,200\n", {kLines, '"', true, 0, std::nullopt}},
      // A heading part-way down and a title with a comma do not vote.
      {"Kennzahl;Wert\nBesucher;1.234\nAngaben in Mio. \xE2\x82\xAC\nUmsatz Nord;4,7\n", {';', '"', true, 2, kComma}},
      {"Bericht, Januar 2024\nUmsatz;1.234,56\nKosten;987,65\n", {';', '"', true, 2, kComma}},
      // Excel's padded title row and a header of three.
      {"Umsatz KW 50 (Mio. \xE2\x82\xAC);;\nKennzahl;Wert;Einheit\nNord;4,7;\n", {';', '"', true, 3, kComma}},
      {"Metric,Value\n\"a;b\",\"1,234.5\"\n\"c;d\",6\n", {',', '"', true, 2, kPeriod}},
      {"Name|Wert\nUmsatz|1.234,56\nKosten|987\n", {'|', '"', true, 2, kComma}},
      // Two separators fit alike: neither wins.
      {"1;2\t3\n4;5\t6\n", {'\t', '"', false, 2, std::nullopt}},
      // Dates and version numbers show no decimal mark; "0,125" does.
      {"Stand;12.05.2026\nVersion;1.2.3\nQuote;0,125\n", {';', '"', true, 2, kComma}},
      {"Umsatz;1.234\nKosten;2.345\n", {';', '"', true, 2, std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(decideLayout(c.text), c.layout) << c.text;
}

}  // namespace
}  // namespace bv
