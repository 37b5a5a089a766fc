/*
 * Table tests for metric_number. readGrouped reads a whole number under a decimal-mark convention
 * and returns a Reading, which holds two values when grouping is ambiguous. readValue also accepts
 * currency and unit words and gives a reading, a factor and a unit. scaled multiplies by a factor
 * and shifted by a power of ten, while numberText and readableNumberText format the result back.
 * The last test checks that the readable form reads back to the same double under either mark.
 */
#include "numbers/metric_number.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace bv {
namespace {

using metric_number::DecimalMark;
constexpr auto kPeriod = DecimalMark::period;
constexpr auto kComma = DecimalMark::comma;

// A cell or a typed value read whole: one sign, digits as people group
// them, a fraction, an exponent.
TEST(MetricNumber, ReadGrouped) {
  using metric_number::Reading;
  struct Case {
    std::string text;
    std::optional<Reading> period;
    std::optional<Reading> comma;
  };
  // A two-value Reading lists the convention's value first. "1.234" is 1.234 under a period and
  // 1234 under a comma, with the other value second. One separator followed by other than three
  // digits, as in "1234,56" or "0,005", counts as the decimal mark in both conventions. Mixed
  // group separators, groups of two, repeated marks, trailing spaces, overflowing exponents and
  // inf, nan or hex text give no reading.
  const std::vector<Case> cases = {
      {"5", Reading{5}, Reading{5}},
      {"+5", Reading{5}, Reading{5}},
      {"-5", Reading{-5}, Reading{-5}},
      {"\xE2\x88\x92"
       "5",
       Reading{-5}, Reading{-5}},
      {"+-5", std::nullopt, std::nullopt},
      {"-+5", std::nullopt, std::nullopt},
      {"--5", std::nullopt, std::nullopt},
      {"++5", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"1e3", Reading{1000}, Reading{1000}},
      {"1,5e3", Reading{1500}, Reading{1500}},
      {"1e", std::nullopt, std::nullopt},
      {".5", Reading{0.5}, Reading{0.5}},
      {",5", Reading{0.5}, Reading{0.5}},
      {"1234,56", Reading{1234.56}, Reading{1234.56}},
      {"1.234,56", Reading{1234.56}, Reading{1234.56}},
      {"1 234,5", Reading{1234.5}, Reading{1234.5}},
      {"1.234", Reading{1.234, 1234}, Reading{1234, 1.234}},
      {"1,234", Reading{1234, 1.234}, Reading{1.234, 1234}},
      {"-1,234", Reading{-1234, -1.234}, Reading{-1.234, -1234}},
      {"0,005", Reading{0.005}, Reading{0.005}},
      {"1'234.50", Reading{1234.5}, Reading{1234.5}},
      {"1\xE2\x80\x99"
       "234",
       Reading{1234}, Reading{1234}},
      {"1\xE2\x80\x89"
       "234\xE2\x80\x89"
       "567",
       Reading{1234567}, Reading{1234567}},
      {"1\xE2\x80\x87"
       "234,5",
       Reading{1234.5}, Reading{1234.5}},
      {"1'234 567", std::nullopt, std::nullopt},
      {"1'23", std::nullopt, std::nullopt},
      {"1,2,3", std::nullopt, std::nullopt},
      {"1.234.5", std::nullopt, std::nullopt},
      {"12 34", std::nullopt, std::nullopt},
      {"1,,000", std::nullopt, std::nullopt},
      {"inf", std::nullopt, std::nullopt},
      {"nan", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
      {"1e999", std::nullopt, std::nullopt},
      {"5 ", std::nullopt, std::nullopt},
      {"$5", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Each text is read under both conventions, so a single table states both results.
    EXPECT_EQ(metric_number::readGrouped(c.text, kPeriod), c.period) << c.text;
    EXPECT_EQ(metric_number::readGrouped(c.text, kComma), c.comma) << c.text;
  }
}

// A whole cell or typed value: the forms files write.
TEST(MetricNumber, ReadValue) {
  struct Case {
    std::string text;
    std::optional<double> value;
    std::string unit;
  };
  // Read with the comma convention. "2 min" yields 120 seconds through a factor of 60, and "3
  // Sek." yields 3 seconds. USD and $ give the unit "usd", while EUR gives none. Parentheses
  // negate, so "(-5)" is refused as a double sign. Dates, times and trailing words are refused
  // too.
  const std::vector<Case> cases = {
      {"12,5 %", 12.5, "percent"},
      {"12,5%", 12.5, "percent"},
      {"12,5 Prozent", 12.5, "percent"},
      {"1.234,56 \xE2\x82\xAC", 1234.56, ""},
      {"\xE2\x82\xAC 1.234,56", 1234.56, ""},
      {"EUR 12", 12, ""},
      {"USD 1.234,56", 1234.56, "usd"},
      {"$1.234,56", 1234.56, "usd"},
      {"1.234,56 $", 1234.56, "usd"},
      {"(1.234,56)", -1234.56, ""},
      {"($5)", -5, "usd"},
      {"(-5)", std::nullopt, ""},
      {"+7", 7, ""},
      {"-\xE2\x82\xAC"
       "5",
       -5, ""},
      {"\xE2\x82\xAC-5", -5, ""},
      {"3 Sek.", 3, "seconds"},
      {"2 min", 120, "seconds"},
      {"1e3", 1000, ""},
      {",5", 0.5, ""},
      {"5 apples", std::nullopt, ""},
      {"about 5", std::nullopt, ""},
      {"1,2,3", std::nullopt, ""},
      {"12.05.2026", std::nullopt, ""},
      {"12:30", std::nullopt, ""},
      {"EUR5x", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const auto found = metric_number::readValue(c.text, DecimalMark::comma);
    ASSERT_EQ(found.has_value(), c.value.has_value()) << c.text;
    if (!found) continue;
    // The product is compared exactly, which holds for the factors in these cases, such as 2 × 60
    // = 120.
    EXPECT_EQ(found->reading.value * found->factor, *c.value) << c.text;
    EXPECT_EQ(found->unit, c.unit) << c.text;
  }
}

// A unit's factor gives the number as written, not the binary product's
// neighbour (350 × 0.001 is 0.35000000000000003 as doubles multiply), and
// the value's text is that number's shortest form in either convention.
TEST(MetricNumber, ScalingIsExactToTheWrittenDigits) {
  struct Case {
    std::string written;
    double factor;
    std::string period;
    std::string comma;
  };
  // "350" × 0.001 must come out exactly 0.35, and "1,005" × 1000 exactly 1005. numberText prints
  // no group separators, so 29520 stays plain, and only the decimal mark differs between the two
  // columns.
  const std::vector<Case> cases = {
      {"350", 0.001, "0.35", "0,35"},         {"1,5", 60, "90", "90"},
      {"16,1", 0.001, "0.0161", "0,0161"},    {"8,2", 3600, "29520", "29520"},
      {"0,57", 60, "34.2", "34,2"},           {"1,005", 1000, "1005", "1005"},
      {"-8,2", 1e6, "-8200000", "-8200000"},  {"0,07", 0.001, "0.00007", "0,00007"},
      {"3", 1e9, "3000000000", "3000000000"}, {"4,7", 1, "4.7", "4,7"},
  };
  for (const auto& c : cases) {
    const auto read = metric_number::readGrouped(c.written, kComma);
    ASSERT_TRUE(read) << c.written;
    const double value = metric_number::scaled(read->value, c.factor);
    EXPECT_EQ(metric_number::numberText(value, kPeriod), c.period) << c.written << " x " << c.factor;
    EXPECT_EQ(metric_number::numberText(value, kComma), c.comma) << c.written << " x " << c.factor;
  }
}

// A scale shifts the digits as written, and the result is shown grouped
// for reading in the user's convention, which reads it back as the same
// number.
TEST(MetricNumber, ShiftedAndReadable) {
  struct Case {
    std::string written;
    int power;
    std::string period;
    std::string comma;
  };
  // The separator readableNumberText puts between groups of three digits.
  const std::string g = "\xE2\x80\xAF";
  // Only the integer part is grouped, so "1,23456" shifted by 3 gives 1 234.56. Values below 1000,
  // such as 100 and -570, get no separator. "0,000001" shifted by 0 stays in plain decimal form.
  const std::vector<Case> cases = {
      {"4,7", 6, "4" + g + "700" + g + "000", "4" + g + "700" + g + "000"},
      {"1234,5", 3, "1" + g + "234" + g + "500", "1" + g + "234" + g + "500"},
      {"0,1", 3, "100", "100"},
      {"-0,57", 3, "-570", "-570"},
      {"1,23456", 3, "1" + g + "234.56", "1" + g + "234,56"},
      {"0,0000001", 12, "100" + g + "000", "100" + g + "000"},
      {"999", 12, "999" + g + "000" + g + "000" + g + "000" + g + "000",
       "999" + g + "000" + g + "000" + g + "000" + g + "000"},
      {"0,000001", 0, "0.000001", "0,000001"},
  };
  for (const auto& c : cases) {
    const auto read = metric_number::readGrouped(c.written, kComma);
    ASSERT_TRUE(read) << c.written;
    const double value = metric_number::shifted(read->value, c.power);
    EXPECT_EQ(metric_number::readableNumberText(value, kPeriod), c.period) << c.written;
    EXPECT_EQ(metric_number::readableNumberText(value, kComma), c.comma) << c.written;
    // Round trip: readGrouped must accept the grouped text under the same mark and give back
    // exactly the same double.
    for (const auto mark : {kPeriod, kComma}) {
      const auto back = metric_number::readGrouped(metric_number::readableNumberText(value, mark), mark);
      ASSERT_TRUE(back) << c.written;
      EXPECT_EQ(back->value, value) << c.written;
    }
  }
}

}  // namespace
}  // namespace bv
