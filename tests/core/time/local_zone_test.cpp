#include "core/time/local_zone.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace bv {
namespace {

using namespace std::chrono;

Date utc(int y, unsigned m, unsigned d, int h, int min = 0) {
  return Date(sys_days{year{y} / m / d} + hours{h} + minutes{min});
}

TEST(LocalZone, NamesItReads) {
  struct Case {
    std::string identifier;
    std::optional<std::string> goesBy;  // none: no zone
    int januaryOffset = 0;
    int julyOffset = 0;
  };
  const Case cases[] = {
      {"Europe/Berlin", "Europe/Berlin", 3600, 7200},
      {"America/New_York", "America/New_York", -5 * 3600, -4 * 3600},
      {"EST5EDT", "EST5EDT", -5 * 3600, -4 * 3600},
      {"Etc/GMT-3", "Etc/GMT-3", 3 * 3600, 3 * 3600},
      {"UTC", "UTC", 0, 0},
      // ICU's own name of a fixed offset counts east.
      {"GMT+05:30", "GMT+05:30", 19800, 19800},
      {"GMT-03:00", "GMT-03:00", -10800, -10800},
      // POSIX counts west, and a fixed offset goes by ICU's name.
      {"<+0530>-05:30", "GMT+05:30", 19800, 19800},
      {"IST-5:30", "GMT+05:30", 19800, 19800},
      {"UTC-3", "GMT+03:00", 10800, 10800},
      {"UTC+0", "UTC", 0, 0},
      {"<-03>3", "GMT-03:00", -10800, -10800},
      {"<+1345>-13:45", "GMT+13:45", 49500, 49500},
      {"<-0330>3:30", "GMT-03:30", -12600, -12600},
      // POSIX rules, both hemispheres; without rules, glibc's default ones.
      {"CET-1CEST,M3.5.0,M10.5.0/3", "CET-1CEST,M3.5.0,M10.5.0/3", 3600, 7200},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", "AEST-10AEDT,M10.1.0,M4.1.0/3", 11 * 3600, 10 * 3600},
      {"XST5XDT", "XST5XDT", -5 * 3600, -4 * 3600},
      {"", std::nullopt},
      {"Mars/Olympus", std::nullopt},
      {"<+0530", std::nullopt},
      {"UTC-25", std::nullopt},
      {"UT-3", std::nullopt},
      {"UTC-3:7", std::nullopt},
      {"EST5EDT,J60,J300", std::nullopt},
      {"CET-1CEST,M13.5.0,M10.5.0", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto zone = LocalZone::named(c.identifier);
    ASSERT_EQ(zone.has_value(), c.goesBy.has_value()) << c.identifier;
    if (!zone) continue;
    EXPECT_EQ(zone->identifier(), *c.goesBy) << c.identifier;
    EXPECT_EQ(zone->offsetAt(utc(2027, 1, 15, 12)), c.januaryOffset) << c.identifier;
    EXPECT_EQ(zone->offsetAt(utc(2027, 7, 15, 12)), c.julyOffset) << c.identifier;
  }
}

// The changes of summer time, in a named zone and in the POSIX rules that
// describe it, read the same way.
TEST(LocalZone, ChangesOfSummerTime) {
  for (const char* name : {"Europe/Berlin", "CET-1CEST,M3.5.0,M10.5.0/3"}) {
    SCOPED_TRACE(name);
    const auto berlin = *LocalZone::named(name);
    // Skipped: 02:30 does not exist and reads as 03:30 summer time.
    EXPECT_FALSE(berlin.exists({2026, 3, 29, 2, 30, 0}));
    EXPECT_EQ(berlin.instant({2026, 3, 29, 2, 30, 0}), utc(2026, 3, 29, 1, 30));
    EXPECT_EQ(berlin.instant({2026, 3, 29, 1, 0, 0}), utc(2026, 3, 29, 0));
    EXPECT_EQ(berlin.instant({2026, 3, 29, 4, 0, 0}), utc(2026, 3, 29, 2));
    // Repeated: its first pass.
    EXPECT_TRUE(berlin.exists({2026, 10, 25, 2, 30, 0}));
    EXPECT_TRUE(berlin.repeats({2026, 10, 25, 2, 30, 0}));
    EXPECT_FALSE(berlin.repeats({2026, 10, 25, 3, 30, 0}));
    EXPECT_EQ(berlin.instant({2026, 10, 25, 2, 30, 0}), utc(2026, 10, 25, 0, 30));
    EXPECT_EQ(berlin.wallClock(utc(2026, 10, 25, 0, 30)), (WallClock{2026, 10, 25, 2, 30, 0}));
    EXPECT_EQ(berlin.wallClock(utc(2026, 10, 25, 1, 30)), (WallClock{2026, 10, 25, 2, 30, 0}));
    EXPECT_EQ(berlin.offsetAt(utc(2026, 10, 25, 1, 30)), 3600);
  }
  const auto york = *LocalZone::named("America/New_York");
  EXPECT_TRUE(york.repeats({2027, 11, 7, 1, 30, 0}));
  EXPECT_EQ(york.instant({2027, 11, 7, 1, 30, 0}), utc(2027, 11, 7, 5, 30));
  EXPECT_EQ(york.wallClock(utc(2027, 11, 7, 6, 30)), (WallClock{2027, 11, 7, 1, 30, 0}));
}

TEST(LocalZone, DatesThatDoNotExist) {
  const auto zone = LocalZone::fixed(19800);
  EXPECT_EQ(zone.identifier(), "GMT+05:30");
  EXPECT_TRUE(zone.exists({2028, 2, 29, 23, 59, 59}));
  for (const WallClock& wrong :
       {WallClock{2027, 2, 29, 9, 0, 0}, WallClock{2027, 4, 31, 9, 0, 0}, WallClock{2027, 13, 1, 9, 0, 0},
        WallClock{2027, 1, 1, 24, 0, 0}, WallClock{2027, 1, 1, 9, 60, 0}, WallClock{2027, 1, 0, 9, 0, 0}}) {
    EXPECT_FALSE(zone.exists(wrong)) << wrong.year << "-" << wrong.month << "-" << wrong.day << " " << wrong.hour;
  }
  EXPECT_EQ(zone.instant({2026, 12, 1, 9, 0, 0}), utc(2026, 12, 1, 3, 30));
  EXPECT_EQ(zone.wallClock(utc(1969, 12, 31, 20)), (WallClock{1970, 1, 1, 1, 30, 0}));
  EXPECT_EQ(LocalZone::fixed(0).identifier(), "UTC");
  EXPECT_EQ(LocalZone::fixed(-(3 * 3600 + 30 * 60)).identifier(), "GMT-03:30");
}

TEST(LocalZone, OffsetText) {
  EXPECT_EQ(offsetText(19800), "+05:30");
  EXPECT_EQ(offsetText(-4 * 3600), "\u221204:00");
  EXPECT_EQ(offsetText(0), "+00:00");
}

}  // namespace
}  // namespace bv
