// Scale words beside a number ("Mio.", "thousand", "T€") and in a label or header.
#include "evidence/local_evidence_parser.h"
#include "evidence_printers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "numbers/user_decimal_mark.h"
#include "parser_cases.h"
#include "support/scoped_locale.h"

namespace bv {
namespace {

using namespace parser_cases;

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
        // It asks, saying why, beside what the line says.
        EXPECT_EQ(rows[0].valueText, "") << c.line << " in " << locale;
        EXPECT_TRUE(rows[0].doubt) << c.line;
        EXPECT_EQ(rows[0].sourceText.value_or(rows[0].label), c.line) << c.line;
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

}  // namespace
}  // namespace bv
