#include "evidence/evidence_metrics.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "numbers/user_decimal_mark.h"
#include "support/scoped_locale.h"

namespace bv {
namespace {

using metric_number::DecimalMark;

// A typed or read row: a unit in the words of typed values converts the
// value (minutes, hours, milliseconds and scales in the four languages); a
// value whose own unit disagrees with the row's is marked with what
// disagrees, never sent as the row's unit nor called "not a number".
TEST(EvidenceRows, UnitsConvertOrSayWhatDisagrees) {
  struct Case {
    EvidenceField row;
    // What is sent, or what the review says beside the row.
    std::optional<std::pair<double, MetricUnit>> sent;
    std::optional<std::string> problem = std::nullopt;
  };
  const auto seconds = [](double v) { return std::pair(v, MetricUnit::seconds); };
  const std::vector<Case> cases = {
      {{"Dauer", "5", "minutos", "t"}, seconds(300)},
      {{"Dauer", "5", "Minuten", "t"}, seconds(300)},
      {{"Dauer", "5", "minutes", "t"}, seconds(300)},
      {{"Dauer", "2", "Stunden", "t"}, seconds(7200)},
      {{"Dauer", "2", "horas", "t"}, seconds(7200)},
      {{"Dauer", "2", "heures", "t"}, seconds(7200)},
      {{"Dauer", "250", "ms", "t"}, seconds(0.25)},
      {{"Dauer", "250", "Millisekunden", "t"}, seconds(0.25)},
      {{"Dauer", "5 Minuten", "minutos", "t"}, seconds(300)},
      {{"Dauer", "5 Minuten", "", "t"}, seconds(300)},
      // The value's own time word has converted it already.
      {{"Dauer", "5 s", "minutos", "t"}, seconds(5)},
      {{"Umsatz", "1,2", "Mio. $", "t"}, std::pair(1200000.0, MetricUnit::usd)},
      {{"Umsatz", "1,2 Mio.", "USD", "t"}, std::pair(1200000.0, MetricUnit::usd)},
      {{"Umsatz", "3 Tsd. $", "", "t"}, std::pair(3000.0, MetricUnit::usd)},
      {{"Rate", "45%", "Prozent", "t"}, std::pair(45.0, MetricUnit::percent)},
      {{"Rate", "12,5 %", "USD", "t"}, std::nullopt, "value in % but unit USD"},
      {{"Umsatz", "1.234,56 \xE2\x82\xAC", "USD", "t"}, std::nullopt, "value in \xE2\x82\xAC but unit USD"},
      {{"Umsatz", "EUR 12", "usd", "t"}, std::nullopt, "value in EUR but unit usd"},
      {{"Zeit", "5 Minuten", "count", "t"}, std::nullopt, "value in Minuten but unit count"},
      {{"Zeit", "5 Minuten", "minutos de espera", "t"}, std::nullopt, "value in Minuten but unit minutos de espera"},
      {{"Umsatz", "1.234,56 \xE2\x82\xAC", "", "t"}, std::nullopt, "unit needed"},
      {{"Umsatz", "5", "Mio. \xE2\x82\xAC", "t"}, std::nullopt, "unit needed"},
      // A scale that reads two ways, two scales, or a value the reader left
      // to the user: the user says.
      {{"Umsatz", "1,2 Billion", "usd", "t"}, std::nullopt, "check this number"},
      {{"Umsatz", "5", "billion $", "t"}, std::nullopt, "check this number"},
      {{"Umsatz", "1,2 Mio.", "Tsd. $", "t"}, std::nullopt, "check this number"},
      {{"Umsatz", "", "usd", "t", std::nullopt, "check this number"}, std::nullopt, "check this number"},
      {{"Quote", "", "USD", "t", std::nullopt, "value in % but unit USD"}, std::nullopt, "value in % but unit USD"},
      // A value typed into a row the reader left empty is the user's.
      {{"Umsatz", "5", "usd", "t", std::nullopt, "check this number"}, std::pair(5.0, MetricUnit::usd)},
      {{"Rate", "5 apples", "count", "t"}, std::nullopt, "not a number"},
  };
  for (const char* locale : {test::kPeriodDecimalLocale, test::kCommaDecimalLocale}) {
    const auto mark = decimalMarkOfLocale(locale);
    for (const auto& c : cases) {
      // "1,2" is 1.2 in either convention; the rest is whole.
      const auto checked = checkEvidenceRow(c.row, mark);
      EXPECT_EQ(rowProblemText(c.row, mark), c.problem) << c.row.valueText << " / " << c.row.unit << " in " << locale;
      ASSERT_EQ(checked.metric.has_value(), c.sent.has_value()) << c.row.valueText << " / " << c.row.unit;
      if (!c.sent) continue;
      EXPECT_DOUBLE_EQ(checked.metric->value, c.sent->first) << c.row.valueText << " / " << c.row.unit;
      EXPECT_EQ(checked.metric->unit, c.sent->second) << c.row.valueText << " / " << c.row.unit;
    }
  }
}

}  // namespace
}  // namespace bv
