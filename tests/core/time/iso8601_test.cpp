/*
 * Checks ISO8601Timestamp's two directions: date parses text with a "Z" or "±hh:mm" suffix and an
 * optional fraction into the UTC instant, or nullopt, and string writes a Date as UTC whole
 * seconds. A round-trip test ties them, expecting parse(format(d)) to equal d floored to the
 * second.
 */
#include "core/time/iso8601.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

namespace bv {
namespace {

using namespace std::chrono;

// Builds an expected instant in UTC, e.g. at(2026y / 3 / 1, 9h + 15min, 250ms) is 09:15:00.250 on
// 1 March 2026.
Date at(year_month_day day, seconds time = seconds(0), nanoseconds fraction = nanoseconds(0)) {
  return Date(sys_days(day) + time + fraction);
}

struct AcceptCase {
  const char* name;
  std::string text;
  Date expected;
};

void PrintTo(const AcceptCase& c, std::ostream* os) { *os << c.name; }

class ISO8601AcceptTest : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(ISO8601AcceptTest, Parses) { EXPECT_EQ(ISO8601Timestamp::date(GetParam().text), GetParam().expected); }

// Every offset case lands on the same UTC instant: 10:15+01:00 less one hour is 09:15Z, and
// 22:45-10:30 on 28 February plus 10h30 is 09:15Z on 1 March; fraction digits past nine are
// dropped rather than rounded, so .1234567891 keeps 123456789ns.
INSTANTIATE_TEST_SUITE_P(
    Cases, ISO8601AcceptTest,
    ::testing::Values(
        AcceptCase{"Utc", "2026-03-01T09:15:00Z", at(2026y / 3 / 1, 9h + 15min)},
        AcceptCase{"ThreeFractionDigits", "2026-03-01T09:15:00.250Z", at(2026y / 3 / 1, 9h + 15min, 250ms)},
        AcceptCase{"OneFractionDigit", "2026-03-01T09:15:00.5Z", at(2026y / 3 / 1, 9h + 15min, 500ms)},
        AcceptCase{"NanosecondFraction", "2026-03-01T09:15:00.123456789Z", at(2026y / 3 / 1, 9h + 15min, 123456789ns)},
        AcceptCase{"ExtraDigitsDropped", "2026-03-01T09:15:00.1234567891Z", at(2026y / 3 / 1, 9h + 15min, 123456789ns)},
        AcceptCase{"PlusOneHour", "2026-03-01T10:15:00+01:00", at(2026y / 3 / 1, 9h + 15min)},
        AcceptCase{"MinusOffsetCrossesMidnight", "2026-02-28T22:45:00-10:30", at(2026y / 3 / 1, 9h + 15min)},
        AcceptCase{"MinusZero", "2026-03-01T09:15:00-00:00", at(2026y / 3 / 1, 9h + 15min)},
        AcceptCase{"FractionAndOffset", "2026-03-01T10:15:00.001+01:00", at(2026y / 3 / 1, 9h + 15min, 1ms)},
        AcceptCase{"LeapDay", "2024-02-29T00:00:00Z", at(2024y / 2 / 29)},
        AcceptCase{"LeapDay2000", "2000-02-29T23:59:59Z", at(2000y / 2 / 29, 23h + 59min + 59s)},
        AcceptCase{"BeforeEpoch", "1969-12-31T23:59:59.5Z", at(1969y / 12 / 31, 23h + 59min + 59s, 500ms)},
        AcceptCase{"EndOfYear", "1999-12-31T23:59:59Z", at(1999y / 12 / 31, 23h + 59min + 59s)}),
    [](const auto& info) { return std::string(info.param.name); });

// Rejected forms include a missing seconds field, an offset without its colon, lowercase
// separators, a comma fraction, surrounding spaces and non-ASCII digits; 1900 is no leap year,
// being divisible by 100 but not 400.
TEST(ISO8601TimestampTest, RejectsTextsThatAreNotInternetDateTimes) {
  for (const char* text :
       {"", "2026-03-01", "2026-03-01 09:15:00Z", "2026-03-01T09:15Z", "2026-03-01T09:15:00+0100",
        "2026-03-01T09:15:00", "2026-03-01T09:15:00.Z", "2026-03-01T09:15:00,5Z", "2026-03-01t09:15:00z",
        "2026-03-01T09:15:00Zjunk", " 2026-03-01T09:15:00Z", "2026-03-01T09:15:00+01:00 ", "2026-3-01T09:15:00Z",
        "+2026-03-01T09:15:00Z", "2026-03-01T09:15:00+1:00", "2026-03-01T09:15:00+01:0a",
        "\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA6-03-01T09:15:00Z",  // Arabic-Indic digits
        // Dates and times that do not exist.
        "2025-02-29T00:00:00Z", "1900-02-29T00:00:00Z", "2026-04-31T00:00:00Z", "2026-00-10T00:00:00Z",
        "2026-13-10T00:00:00Z", "2026-01-00T00:00:00Z", "2026-01-01T24:00:00Z", "2026-01-01T23:60:00Z",
        "2026-01-01T23:59:60Z", "2026-01-01T00:00:00+24:00", "2026-01-01T00:00:00+01:60",
        // Beyond what a Date holds.
        "0001-01-01T00:00:00Z", "9999-12-31T23:59:59Z"}) {
    // Each text must parse to nullopt, not to some nearby instant.
    EXPECT_EQ(ISO8601Timestamp::date(text), std::nullopt) << text;
  }
}

TEST(ISO8601TimestampTest, FormatsUtcWholeSecondsRoundedDown) {
  EXPECT_EQ(ISO8601Timestamp::string(at(2026y / 3 / 1, 9h + 15min)), "2026-03-01T09:15:00Z");
  // 999ms is dropped, not rounded up, so the text stays at second 00.
  EXPECT_EQ(ISO8601Timestamp::string(at(2026y / 3 / 1, 9h + 15min, 999ms)), "2026-03-01T09:15:00Z");
  EXPECT_EQ(ISO8601Timestamp::string(Date{}), "1970-01-01T00:00:00Z");
  // Before the epoch rounding down goes to the earlier second.
  EXPECT_EQ(ISO8601Timestamp::string(Date{} - 1ns), "1969-12-31T23:59:59Z");
  EXPECT_EQ(ISO8601Timestamp::string(at(1903y / 7 / 4, 5h + 6min + 7s, 10ms)), "1903-07-04T05:06:07Z");
  // The ends of Date's range still format; these seconds lie inside 1677 and 2262, which is why
  // years 0001 and 9999 are rejected above.
  EXPECT_EQ(ISO8601Timestamp::string(Date::min()), "1677-09-21T00:12:43Z");
  EXPECT_EQ(ISO8601Timestamp::string(Date::max()), "2262-04-11T23:47:16Z");
}

// Each date spans a different case: a fraction, a leap day, a negative instant, a date before 1900
// and the epoch itself.
TEST(ISO8601TimestampTest, FormattedTextParsesBackToTheWholeSecond) {
  for (const Date date : {at(2026y / 3 / 1, 9h + 15min, 123ms), at(2024y / 2 / 29, 12h), Date{} - 1500ms,
                          at(1800y / 1 / 1, 1s, 1ns), Date{}}) {
    const std::string text = ISO8601Timestamp::string(date);
    // "YYYY-MM-DDThh:mm:ssZ" is always 20 characters for four-digit years.
    EXPECT_EQ(text.size(), 20u);
    // floor<seconds> matches the round-down rule before the epoch: Date{} - 1500ms formats as
    // 23:59:58 and parses back to -2s.
    EXPECT_EQ(ISO8601Timestamp::date(text), floor<seconds>(date)) << text;
  }
}

}  // namespace
}  // namespace bv
