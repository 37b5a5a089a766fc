#include "core/time/local_zone.h"

#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <cstdlib>
#include <optional>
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
      // Rule times past a day and before it, as the zone files of Israel,
      // Palestine and Greenland end; days of the year, with and without
      // 29 February.
      {"IST-2IDT,M3.4.4/26,M10.5.0", "IST-2IDT,M3.4.4/26,M10.5.0", 7200, 10800},
      {"EET-2EEST,M3.4.4/50,M10.4.4/50", "EET-2EEST,M3.4.4/50,M10.4.4/50", 7200, 10800},
      {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", "<-02>2<-01>,M3.5.0/-1,M10.5.0/0", -7200, -3600},
      {"EST5EDT,J60,J300", "EST5EDT,J60,J300", -5 * 3600, -4 * 3600},
      {"EST5EDT,59,299/-2:30", "EST5EDT,59,299/-2:30", -5 * 3600, -4 * 3600},
      // Summer time behind standard time (Dublin's winter).
      {"IST-1GMT0,M10.5.0,M3.5.0/1", "IST-1GMT0,M10.5.0,M3.5.0/1", 0, 3600},
      // Offsets with seconds, and of a whole day, keep their sign.
      {"XXX-5:30:15", "GMT+05:30:15", 19815, 19815},
      {"GMT+05:30:15", "GMT+05:30:15", 19815, 19815},
      {"GMT-00:00:15", "GMT-00:00:15", -15, -15},
      {"XXX-24", "GMT+24:00", 86400, 86400},
      {"<+24>-24", "GMT+24:00", 86400, 86400},
      {"GMT-24:00", "GMT-24:00", -86400, -86400},
      {"", std::nullopt},
      {"Mars/Olympus", std::nullopt},
      {"<+0530", std::nullopt},
      {"<+\x1b[31m>-1", std::nullopt},
      {"<+0>-1", std::nullopt},
      {"UTC-25", std::nullopt},
      {"UT-3", std::nullopt},
      {"UTC-3:7", std::nullopt},
      {"CET-1CEST,M13.5.0,M10.5.0", std::nullopt},
      {"CET-1CEST,M3.5.0/168,M10.5.0", std::nullopt},
      {"CET-1CEST,M3.5.0,M10.5.0/3x", std::nullopt},
      {"CET-1CEST,M3.5.0,M10.5.0/3:0", std::nullopt},
      {"EST5EDT,J0,J300", std::nullopt},
      {"EST5EDT,366,1", std::nullopt},
      {"UTC-999999999999", std::nullopt},
      {"GMT+25:00", std::nullopt},
      {"GMT+05:30:1", std::nullopt},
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

// Changes whose rule time lies past the day or before it, and summer time
// behind standard time, whose repeated hour comes when it starts.
TEST(LocalZone, ChangesOfUnusualRules) {
  struct Change {
    std::string zone;
    Date lastBefore;  // the last minute of the old offset
    int before;
    int after;
  };
  const Change changes[] = {
      // The Friday after March's fourth Thursday, 02:00 (Thursday 26:00).
      {"IST-2IDT,M3.4.4/26,M10.5.0", utc(2027, 3, 25, 23, 59), 7200, 10800},
      {"Asia/Jerusalem", utc(2027, 3, 25, 23, 59), 7200, 10800},
      // The Saturday 23:00 before March's last Sunday.
      {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", utc(2027, 3, 28, 0, 59), -7200, -3600},
      // Dublin: "summer" (GMT) from October's last Sunday 02:00 IST.
      {"IST-1GMT0,M10.5.0,M3.5.0/1", utc(2027, 10, 31, 0, 59), 3600, 0},
      {"IST-1GMT0,M10.5.0,M3.5.0/1", utc(2027, 3, 28, 0, 59), 0, 3600},
  };
  for (const Change& change : changes) {
    const auto zone = LocalZone::named(change.zone);
    ASSERT_TRUE(zone) << change.zone;
    EXPECT_EQ(zone->offsetAt(change.lastBefore), change.before) << change.zone;
    EXPECT_EQ(zone->offsetAt(change.lastBefore + minutes(1)), change.after) << change.zone;
  }
  for (const char* name : {"IST-1GMT0,M10.5.0,M3.5.0/1", "Europe/Dublin"}) {
    SCOPED_TRACE(name);
    const auto dublin = *LocalZone::named(name);
    // 01:30 on 31 October 2027 comes at 00:30 and again at 01:30 UTC.
    EXPECT_TRUE(dublin.repeats({2027, 10, 31, 1, 30, 0}));
    EXPECT_EQ(dublin.instant({2027, 10, 31, 1, 30, 0}), utc(2027, 10, 31, 0, 30));
    // 01:30 on 28 March 2027 is skipped.
    EXPECT_FALSE(dublin.exists({2027, 3, 28, 1, 30, 0}));
    EXPECT_EQ(dublin.instant({2027, 3, 28, 1, 30, 0}), utc(2027, 3, 28, 1, 30));
  }
}

// TZ set for the life of a scope, then as it was.
class ProcessZone {
 public:
  explicit ProcessZone(const std::string& tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", tz.c_str(), 1);
    ::tzset();
  }
  ~ProcessZone() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  ProcessZone(const ProcessZone&) = delete;
  ProcessZone& operator=(const ProcessZone&) = delete;

 private:
  std::optional<std::string> old_;
};

long cLibraryOffset(std::int64_t seconds) {
  const auto t = static_cast<time_t>(seconds);
  struct tm parts {};
  ::localtime_r(&t, &parts);
  return parts.tm_gmtoff;
}

// Every zone gives the offset the C library gives under the same TZ, at
// instants across thirteen years and to the second at each change.
TEST(LocalZone, ReadsRulesAsTheCLibraryDoes) {
  const char* zones[] = {
      // Summer time all year (RFC 8536's example).
      "EST5EDT,0/0,J365/25",
      "<-03>3<-02>,J1/0,J365/25",
      // The end before the start: the southern hemisphere, Dublin.
      "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",
      "AEST-10AEDT,M10.1.0,M4.1.0/3",
      "IST-1GMT0,M10.5.0,M3.5.0/1",
      // Changes that cross the new year, either way.
      "<-03>3<-02>,J365/25,J90",
      "<+01>-1<+02>,M10.5.0,0/-3",
      "<+05>-5<+06>,M12.5.0/26,M2.1.0",
      "CET-1CEST,M3.5.0,M10.5.0/3",
      // Times past a day and before it.
      "IST-2IDT,M3.4.4/26,M10.5.0",
      "EET-2EEST,M3.4.4/50,M10.4.4/50",
      "<-02>2<-01>,M3.5.0/-1,M10.5.0/0",
      "AAA3BBB,M3.2.0/-167,M11.1.0/167",
      "AAA3BBB,M3.2.0/-2:30:15,M11.1.0/25:59:59",
      // Days of the year with and without 29 February, the fifth week.
      "EST5EDT,J60,J300",
      "EST5EDT,J59/23,J60/1",
      "EST5EDT,59,299/-2:30",
      "EST5EDT,100,365",
      "EST5EDT,M2.5.0,M11.5.6",
      // Offsets with seconds, summer time not an hour ahead.
      "<+0530>-5:30:15<+0630>-6:30:15,M3.5.0,M10.5.0",
      "<+0930>-9:30<+1000>,M10.1.0,M4.1.0",
      // Fixed offsets. (Summer time without rules is left out: the C
      // library takes its changes from the system's posixrules file.)
      "<+0530>-05:30",
      "UTC-3",
      "XXX-24",
      // The database's own names.
      "Europe/Berlin",
      "America/New_York",
      "Australia/Sydney",
  };
  const std::int64_t from = std::chrono::duration_cast<seconds>(utc(2019, 1, 1, 0).time_since_epoch()).count();
  const std::int64_t to = std::chrono::duration_cast<seconds>(utc(2032, 1, 1, 0).time_since_epoch()).count();
  // A step that wanders through the hours of the day and the days of the week.
  constexpr std::int64_t kStep = 3 * 3600 + 17 * 60 + 13;
  for (const char* name : zones) {
    SCOPED_TRACE(name);
    const auto zone = LocalZone::named(name);
    ASSERT_TRUE(zone);
    const ProcessZone process(name);
    const auto ours = [&](std::int64_t s) { return zone->offsetAt(Date(seconds(s))); };
    int changes = 0;
    for (std::int64_t at = from; at < to; at += kStep) {
      ASSERT_EQ(ours(at), cLibraryOffset(at)) << "at " << at;
      const std::int64_t next = at + kStep;
      if (cLibraryOffset(next) == cLibraryOffset(at)) continue;
      // The second the C library changes.
      std::int64_t low = at;
      std::int64_t high = next;
      while (high - low > 1) {
        const std::int64_t middle = low + (high - low) / 2;
        (cLibraryOffset(middle) == cLibraryOffset(at) ? low : high) = middle;
      }
      ASSERT_EQ(ours(low), cLibraryOffset(low)) << "just before the change at " << high;
      ASSERT_EQ(ours(high), cLibraryOffset(high)) << "at the change at " << high;
      ++changes;
    }
    // Rules with summer time change at least once in each year.
    if (zone->offsetAt(utc(2027, 1, 15, 12)) != zone->offsetAt(utc(2027, 7, 15, 12))) {
      EXPECT_GE(changes, 13);
    }
  }
}

TEST(LocalZone, SummerTimeAllYear) {
  // Summer time from the first instant of the year to past its last, as
  // the C library has it (in the year's first hours in UTC, before the
  // year's change on the clock of standard time, it reads standard time).
  const auto zone = *LocalZone::named("EST5EDT,0/0,J365/25");
  for (const Date at : {utc(2027, 1, 1, 5), utc(2027, 3, 1, 0), utc(2027, 7, 1, 12), utc(2027, 12, 31, 23)}) {
    EXPECT_EQ(zone.offsetAt(at), -4 * 3600);
  }
  EXPECT_EQ(zone.wallClock(utc(2027, 7, 1, 12)), (WallClock{2027, 7, 1, 8, 0, 0}));
  EXPECT_EQ(zone.instant({2027, 7, 1, 8, 0, 0}), utc(2027, 7, 1, 12));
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
  // Every fixed offset's name reads back as the same offset.
  for (const int offset : {1, -1, 19815, -19815, 86400, -86400, 86399}) {
    const auto back = LocalZone::named(LocalZone::fixed(offset).identifier());
    ASSERT_TRUE(back) << offset;
    EXPECT_EQ(back->offsetAt(utc(2027, 1, 1, 0)), offset) << back->identifier();
  }
}

TEST(LocalZone, OffsetText) {
  EXPECT_EQ(offsetText(19800), "+05:30");
  EXPECT_EQ(offsetText(-4 * 3600), "\u221204:00");
  EXPECT_EQ(offsetText(0), "+00:00");
}

}  // namespace
}  // namespace bv
