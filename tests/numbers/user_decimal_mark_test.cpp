/*
 * Checks how the decimal mark is read from a named locale and from the user's environment. A comma
 * locale gives comma, while the period locale, "C" and a locale that is not installed all give
 * period. The environment cases each run in a death-test child, so the variables set and unset
 * there never reach the test process.
 */
#include "numbers/user_decimal_mark.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "support/scoped_locale.h"

namespace bv {
namespace {

using metric_number::DecimalMark;

TEST(UserDecimalMark, TheLocalesNumberConvention) {
  EXPECT_EQ(decimalMarkOfLocale(test::kCommaDecimalLocale), DecimalMark::comma);
  EXPECT_EQ(decimalMarkOfLocale(test::kPeriodDecimalLocale), DecimalMark::period);
  EXPECT_EQ(decimalMarkOfLocale("C"), DecimalMark::period);
  EXPECT_EQ(decimalMarkOfLocale("xx_XX.UTF-8"), DecimalMark::period) << "a missing locale";
}

// The user's locale as the C library resolves it from the environment, in
// a child of its own: LC_ALL before LC_NUMERIC before LANG. The process's
// own locale (setlocale) plays no part.
TEST(UserDecimalMark, TheEnvironmentDecides) {
  // The threadsafe style re-executes the test binary for each child instead of only forking, so
  // every child starts as a fresh process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    std::optional<std::string> all;
    std::optional<std::string> numeric;
    std::optional<std::string> lang;
    DecimalMark mark;
  };
  const std::string de = test::kCommaDecimalLocale;
  const std::string en = test::kPeriodDecimalLocale;
  const std::vector<Case> cases = {
      {de, en, en, DecimalMark::comma},
      {std::nullopt, de, en, DecimalMark::comma},
      {std::nullopt, en, de, DecimalMark::period},
      {std::nullopt, std::nullopt, de, DecimalMark::comma},
      {"C", std::nullopt, de, DecimalMark::period},
      {std::nullopt, std::nullopt, std::nullopt, DecimalMark::period},
  };
  for (const auto& c : cases) {
    const auto child = [&] {
      // The process locale is set opposite to the expected answer: comma cases run under "C" and
      // period cases under the comma locale, so a result that followed setlocale would be wrong in
      // every case.
      const test::ScopedLocale processLocale(c.mark == DecimalMark::comma ? "C" : test::kCommaDecimalLocale);
      for (const auto& [name, value] :
           {std::pair("LC_ALL", c.all), std::pair("LC_NUMERIC", c.numeric), std::pair("LANG", c.lang)}) {
        // An absent value unsets the variable, so a value inherited from the test's own
        // environment cannot decide the case.
        if (value) {
          ::setenv(name, value->c_str(), 1);
        } else {
          ::unsetenv(name);
        }
      }
      // The answer comes back as an exit code, 10 for comma and 20 for period, because the child
      // shares no memory with the parent.
      std::exit(userDecimalMark() == DecimalMark::comma ? 10 : 20);
    };
    EXPECT_EXIT(child(), testing::ExitedWithCode(c.mark == DecimalMark::comma ? 10 : 20), "")
        << c.all.value_or("-") << " " << c.numeric.value_or("-") << " " << c.lang.value_or("-");
  }
}

}  // namespace
}  // namespace bv
