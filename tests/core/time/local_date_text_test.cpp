#include "core/time/local_date_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/time/iso8601.h"

namespace bv {
namespace {

// Noon in UTC: the day is the same in every zone a test machine has.
TEST(LocalDateTimeText, WritesTheDateAsTheLocaleDoes) {
  const Date noon = *ISO8601Timestamp::date("2026-12-18T12:05:00Z");
  struct Case {
    const char* locale;
    const char* date;
  };
  const Case cases[] = {
      {"de_DE.UTF-8", "18.12.2026"},
      {"en_US.UTF-8", "Dec 18, 2026"},
      {"fr_FR.UTF-8", "18 déc. 2026"},
  };
  for (const Case& c : cases) {
    const std::string text = localDateTimeText(noon, c.locale, LocalZone::fixed(0));
    EXPECT_NE(text.find(c.date), std::string::npos) << c.locale << ": " << text;
    EXPECT_NE(text.find(":05"), std::string::npos) << c.locale << ": " << text;
    EXPECT_EQ(text.find("2026-12-18"), std::string::npos) << c.locale << ": " << text;
  }
}

// The clock is the zone's, whatever ICU's own default zone is, for every
// form TZ takes.
TEST(LocalDateTimeText, ShowsTheTimeOnTheZonesClock) {
  const Date midnight = *ISO8601Timestamp::date("2027-07-01T00:00:00Z");
  struct Case {
    const char* zone;
    const char* time;
  };
  const Case cases[] = {
      {"<+0530>-05:30", "05:30"},
      {"EST5EDT,0/0,J365/25", "20:00"},
      {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", "10:30"},
      {"Europe/Berlin", "02:00"},
      {"UTC", "00:00"},
  };
  for (const Case& c : cases) {
    const std::string text = localDateTimeText(midnight, "de_DE.UTF-8", *LocalZone::named(c.zone));
    EXPECT_NE(text.find(c.time), std::string::npos) << c.zone << ": " << text;
  }
  // The app's zone read from TZ when none is given.
  ::setenv("TZ", "<+0530>-05:30", 1);
  ::setenv("LC_ALL", "en_US.UTF-8", 1);
  const std::string text = localDateTimeText(*ISO8601Timestamp::date("2027-01-01T00:00:00Z"));
  ::unsetenv("LC_ALL");
  ::unsetenv("TZ");
  EXPECT_NE(text.find("5:30"), std::string::npos) << text;
  EXPECT_EQ(text.find("12:00"), std::string::npos) << text;
}

}  // namespace
}  // namespace bv
