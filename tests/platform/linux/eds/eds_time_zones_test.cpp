// Times and texts of calendars and reminders against Evolution Data Server
// started by the test, under several zones of the user as TZ gives them.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "core/settings/defaults.h"
#include "core/time/host_time_zone.h"
#include "localtools/desktop/mac_capability_error.h"
#include "localtools/desktop/mac_capability_executor.h"
#include "localtools/desktop/mac_input.h"
#include "localtools/desktop/mac_reminder_input.h"
#include "platform/linux/eds/eds_mac_store.h"
#include "support/eds/eds_peer.h"
#include "support/eds/eds_setup.h"
#include "support/platform_modules.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

using namespace std::chrono;
using test::EdsSetup;

Date utc(int y, unsigned m, unsigned d, int h, int min = 0) {
  return Date(sys_days{year{y} / m / d} + hours{h} + minutes{min});
}

std::string ics(const std::string& uid, const std::string& lines) {
  return "BEGIN:VEVENT\r\nUID:" + uid + "\r\n" + lines + "END:VEVENT\r\n";
}

// A user's zone as TZ sets it, the name it is read as, and its offset in
// December and on 28 March 2026.
struct UserZone {
  const char* tz;
  const char* readAs;
  int decemberOffset;
  int marchOffset;
};

void PrintTo(const UserZone& zone, std::ostream* out) { *out << "TZ=" << zone.tz; }

const UserZone kZones[] = {
    {"Europe/Berlin", "Europe/Berlin", 3600, 3600},
    {"<+0530>-05:30", "GMT+05:30", 19800, 19800},
    {"America/New_York", "America/New_York", -5 * 3600, -4 * 3600},
    {"UTC-3", "GMT+03:00", 3 * 3600, 3 * 3600},
    {":/usr/share/zoneinfo/Asia/Kathmandu", "Asia/Kathmandu", 20700, 20700},
};

// The process runs under the zone's TZ while the test runs; the store and
// the reminder tool read the zone as the app does.
class EdsUnderZone : public ::testing::TestWithParam<UserZone> {
 protected:
  void SetUp() override {
    if (const char* old = ::getenv("TZ")) previous_ = old;
    ::setenv("TZ", GetParam().tz, 1);
    ::tzset();
    zone_ = hostTimeZone();
  }
  void TearDown() override {
    if (previous_) {
      ::setenv("TZ", previous_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

  // The instant of a wall-clock time of the user's zone, by its offset.
  static Date local(int y, unsigned m, unsigned d, int h, int offset) { return utc(y, m, d, h) - seconds(offset); }

  std::optional<std::string> previous_;
  std::string zone_;
};

TEST_P(EdsUnderZone, OccurrencesKeepTheirEventsLengthAndDaysAreTheUsersDays) {
  NEED_EDS();
  const UserZone& user = GetParam();
  ASSERT_EQ(zone_, user.readAs);
  EdsSetup setup;
  const std::string calendar = setup.addSource(std::string("Zones ") + user.tz, E_SOURCE_EXTENSION_CALENDAR);
  const std::string berlin = "DTSTART;TZID=Europe/Berlin:";
  const std::string berlinEnd = "DTEND;TZID=Europe/Berlin:";
  setup.addEvent(calendar, ics("spring", "SUMMARY:Spring change\r\n" + berlin + "20260329T010000\r\n" + berlinEnd +
                                             "20260329T040000\r\n"));
  setup.addEvent(calendar, ics("autumn", "SUMMARY:Autumn change\r\n" + berlin + "20261025T010000\r\n" + berlinEnd +
                                             "20261025T040000\r\n"));
  setup.addEvent(calendar, ics("daily", "SUMMARY:Night shift\r\n" + berlin + "20260328T010000\r\n" + berlinEnd +
                                            "20260328T040000\r\nRRULE:FREQ=DAILY;COUNT=3\r\n"));
  setup.addEvent(calendar, ics("york",
                               "SUMMARY:York night\r\nDTSTART;TZID=America/New_York:20271107T003000\r\n"
                               "DTEND;TZID=America/New_York:20271107T030000\r\n"));
  setup.addEvent(calendar,
                 ics("duration", "SUMMARY:Given as duration\r\n" + berlin + "20260329T013000\r\nDURATION:PT2H\r\n"));
  setup.addEvent(calendar, ics("nominal", "SUMMARY:A day long\r\n" + berlin + "20261024T120000\r\nDURATION:P1D\r\n"));
  setup.addEvent(calendar, ics("day",
                               "SUMMARY:Day off\r\nDTSTART;VALUE=DATE:20261202\r\n"
                               "DTEND;VALUE=DATE:20261203\r\n"));
  setup.addEvent(calendar, ics("weekend",
                               "SUMMARY:Weekend\r\nDTSTART;VALUE=DATE:20260328\r\n"
                               "DTEND;VALUE=DATE:20260330\r\n"));
  setup.addEvent(calendar, ics("floating",
                               "SUMMARY:Floating\r\nDTSTART:20261201T090000\r\n"
                               "DTEND:20261201T100000\r\n"));

  EdsMacStore store(zone_, test::builtPlatformModule(kEdsModuleFile));
  struct Expected {
    std::string title;
    Date start;
    Date end;
    bool allDay = false;
  };
  std::vector<Expected> expected = {
      {"Weekend", local(2026, 3, 28, 0, user.marchOffset),
       // Two of the user's days: 47 hours where summer time begins on the 29th.
       local(2026, 3, 30, 0, std::string(user.tz) == "Europe/Berlin" ? 7200 : user.marchOffset), true},
      {"Night shift", utc(2026, 3, 28, 0), utc(2026, 3, 28, 3)},
      {"Spring change", utc(2026, 3, 29, 0), utc(2026, 3, 29, 2)},
      {"Night shift", utc(2026, 3, 29, 0), utc(2026, 3, 29, 3)},
      {"Given as duration", utc(2026, 3, 29, 0, 30), utc(2026, 3, 29, 2, 30)},
      {"Night shift", utc(2026, 3, 29, 23), utc(2026, 3, 30, 2)},
      {"Autumn change", utc(2026, 10, 24, 23), utc(2026, 10, 25, 3)},
      // A day of the calendar: 25 hours where summer time ends.
      {"A day long", utc(2026, 10, 24, 10), utc(2026, 10, 25, 11)},
      {"Floating", local(2026, 12, 1, 9, user.decemberOffset), local(2026, 12, 1, 10, user.decemberOffset)},
      {"Day off", local(2026, 12, 2, 0, user.decemberOffset), local(2026, 12, 3, 0, user.decemberOffset), true},
      {"York night", utc(2027, 11, 7, 4, 30), utc(2027, 11, 7, 8)},
  };
  // Every event whatever the zone: the range reaches a day past each end.
  auto records = store.events(utc(2026, 3, 26, 0), utc(2027, 12, 1, 0), {calendar});
  const auto order = [](const auto& a, const auto& b) {
    return a.start < b.start || (a.start == b.start && a.title > b.title);
  };
  std::stable_sort(records.begin(), records.end(), order);
  std::stable_sort(expected.begin(), expected.end(), order);
  std::string titles;
  for (const auto& record : records) titles += record.title + "; ";
  ASSERT_EQ(records.size(), expected.size()) << titles;
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(expected[i].title);
    EXPECT_EQ(records[i].title, expected[i].title);
    EXPECT_EQ(records[i].start, expected[i].start);
    EXPECT_EQ(records[i].end, expected[i].end);
    EXPECT_EQ(records[i].allDay, expected[i].allDay);
  }
  // The range's own ends are the user's: the day off begins at its midnight.
  const auto dayOff = store.events(local(2026, 12, 2, 0, user.decemberOffset) - seconds(1),
                                   local(2026, 12, 2, 0, user.decemberOffset), {calendar});
  EXPECT_TRUE(dayOff.empty()) << "an event that starts at the range's end was returned";
}

TEST_P(EdsUnderZone, ADueTimeIsStoredAtItsInstant) {
  NEED_EDS();
  const UserZone& user = GetParam();
  EdsSetup setup;
  EdsMacStore store(zone_, test::builtPlatformModule(kEdsModuleFile));
  const auto list = store.defaultReminderList();
  ASSERT_TRUE(list);
  // Short enough that the line is not folded when read back.
  const std::string tag = std::string(" under ") + user.readAs;
  struct Case {
    std::string due;
    std::string stored;  // the DUE line read back
  };
  char localNine[32];
  const Date nine = local(2026, 12, 1, 9, user.decemberOffset);
  const time_t nineSeconds = system_clock::to_time_t(nine);
  std::strftime(localNine, sizeof localNine, "DUE:%Y%m%dT%H%M%SZ", std::gmtime(&nineSeconds));
  const Case cases[] = {
      {"2026-12-01T09:00", localNine},
      {"2026-12-01T09:00+05:30", "DUE:20261201T033000Z"},
      {"2026-12-01T12:00-03:00", "DUE:20261201T150000Z"},
      // Both passes of New York's repeated hour, whatever the user's zone.
      {"2027-11-07T05:30Z", "DUE:20271107T053000Z"},
      {"2027-11-07T06:30Z", "DUE:20271107T063000Z"},
      {"2027-11-07T01:30-04:00", "DUE:20271107T053000Z"},
      {"2027-11-07T01:30-05:00", "DUE:20271107T063000Z"},
      {"2026-12-02", "DUE;VALUE=DATE:20261202"},
  };
  for (const auto& c : cases) {
    const MacReminderInput input =
        MacInput::reminder({{"title", "Due " + c.due + tag}, {"due", c.due}, {"notes", "one\ntwo"}}, zone_);
    store.saveReminder({input.title, input.notes, input.due}, list->id);
  }
  const auto stored = setup.objects(list->id, E_CAL_CLIENT_SOURCE_TYPE_TASKS);
  for (const auto& c : cases) {
    const std::string title = "SUMMARY:Due " + c.due + tag;
    const auto found = std::find_if(stored.begin(), stored.end(),
                                    [&](const std::string& object) { return object.find(title) != std::string::npos; });
    ASSERT_NE(found, stored.end()) << "no reminder " << title << " was read back";
    EXPECT_NE(found->find(c.stored + "\r\n"), std::string::npos) << c.due << ":\n" << *found;
    EXPECT_NE(found->find("DESCRIPTION:one\\ntwo"), std::string::npos) << *found;
  }

  // What the user approves names the pass where the user's clock shows the
  // same time twice.
  const auto first = MacInput::dueComponents("2027-11-07T05:30Z", zone_);
  const auto second = MacInput::dueComponents("2027-11-07T06:30Z", zone_);
  if (std::string(user.tz) == "America/New_York") {
    EXPECT_EQ(dueText(first), "2027-11-07 01:30 \u221204:00 America/New_York");
    EXPECT_EQ(dueText(second), "2027-11-07 01:30 \u221205:00 America/New_York");
  } else {
    EXPECT_EQ(dueText(first).find("\u2212"), std::string::npos) << dueText(first);
    EXPECT_NE(dueText(first), dueText(second));
  }
}

INSTANTIATE_TEST_SUITE_P(Zones, EdsUnderZone, ::testing::ValuesIn(kZones),
                         [](const ::testing::TestParamInfo<UserZone>& info) {
                           return "Zone" + std::to_string(info.index);
                         });

// Text from a calendar reaches the agent plain: no control or
// text-direction character, line breaks of notes as "\n".
TEST(EdsCalendarText, EventTextReachesTheAgentPlain) {
  NEED_EDS();
  EdsSetup setup;
  const std::string calendar = setup.addSource("Texts", E_SOURCE_EXTENSION_CALENDAR);
  // In iCalendar text "\n" is a line break; the rest is the characters themselves.
  setup.addEvent(calendar, ics("texts",
                               "SUMMARY:Stand\x07up \xE2\x80\xAE"
                               "esrever\xE2\x80\xAC \xE2\x80\xAA"
                               "embed\x1b[2J"
                               "\xC2\x9B \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB\r\n"
                               "LOCATION:\xE2\x81\xA7Room\xE2\x81\xA9 \xE2\x81\xA8"
                               "4\xE2\x81\xA9\xE2\x80\x8B\r\n"
                               "DESCRIPTION:Agenda\\nitem 1\\n\xE2\x81\xA6item\xE2\x81\xA9 2\x07\r\n"
                               "DTSTART:20261201T120000Z\r\nDTEND:20261201T130000Z\r\n"));
  test::TempDir folder;
  Defaults defaults(folder.path() / "defaults.json");
  auto preferences = std::make_shared<MacCapabilityStore>(defaults);
  preferences->setCalendar(calendar, true);
  // The calendar tool needs only its switches and the store.
  MacCapabilityExecutor::Collaborators parts;
  parts.preferences = preferences;
  parts.events = std::make_shared<EdsMacStore>("Europe/Berlin", test::builtPlatformModule(kEdsModuleFile));
  MacCapabilityExecutor executor(std::move(parts));
  const JSONValue result = executor.calendarUpcoming({{"days", 1}}, utc(2026, 12, 1, 0), std::stop_token());
  const auto& events = *result.member("events")->ifArray();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(*events[0].member("title"),
            JSONValue("Standup esrever embed[2J \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"));
  EXPECT_EQ(*events[0].member("location"), JSONValue("Room 4"));
  EXPECT_EQ(*events[0].member("notes"), JSONValue("Agenda\nitem 1\nitem 2"));
  EXPECT_EQ(*events[0].member("start"), JSONValue("2026-12-01T12:00:00Z"));
}

}  // namespace
}  // namespace bv
