#include "core/time/local_date_text.h"

#include <gtest/gtest.h>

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
    const std::string text = localDateTimeText(noon, c.locale);
    EXPECT_NE(text.find(c.date), std::string::npos) << c.locale << ": " << text;
    EXPECT_NE(text.find(":05"), std::string::npos) << c.locale << ": " << text;
    EXPECT_EQ(text.find("2026-12-18"), std::string::npos) << c.locale << ": " << text;
  }
}

}  // namespace
}  // namespace bv
