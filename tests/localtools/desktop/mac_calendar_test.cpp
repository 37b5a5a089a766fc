// The calendar and reminder tools over an in-memory store, and the due grammar.

#include <gtest/gtest.h>

#include "localtools/desktop/mac_input.h"
#include "localtools/desktop/mac_reminder_input.h"
#include "mac_fixture.h"

namespace bv {
namespace {

using test::MacFixture;
using Tool = LocalToolName;
using namespace std::chrono_literals;

// Drives the calendar-upcoming and create-reminder tools through a MacFixture with an in-memory
// events store, preferences and prompter, and checks the due-date grammar of
// MacInput::dueComponents together with dueText. Each CalendarTest switches calendar and reminders
// on in its constructor, so every test starts past the capability gate. Shared calendars, stored
// events, reminder lists and permissions are then set per test before f.run or f.error calls a
// tool. Calendar tests read back the JSON the agent sees; reminder tests also read what the
// prompter was asked and what the store saved. expectDue runs tables of due text against one zone
// name.
struct CalendarTest : ::testing::Test {
  CalendarTest() {
    f.enable(MacCapability::calendar);
    f.enable(MacCapability::reminders);
  }
  // Builds a timed event in calendar "Work" with no location, no notes and no attendees, so only
  // the title and times vary between test events.
  MacEventRecord event(std::string title, Date start, Date end) {
    return MacEventRecord{"Work", std::move(title), start, end, false, std::nullopt, 0, std::nullopt};
  }
  MacFixture f;
  // Read once when the fixture is built; events are placed relative to it, and the expected start
  // 2026-11-30T08:00:00Z for now - 24h puts the fixture clock at 2026-12-01T08:00:00Z.
  Date now = f.now->now();
};

TEST_F(CalendarTest, AccessAndSharedCalendarsComeBeforeAnyQuery) {
  // Input is checked before the store is asked for access: 15 is outside 1 to 14, and
  // accessRequests stays 0.
  EXPECT_EQ(f.error(Tool::mac_calendar_upcoming, {{"days", 15}}),
            "Invalid input: days must be a whole number from 1 to 14.");
  EXPECT_EQ(f.events->accessRequests, 0);
  // A denied permission fails without a request being counted, which is why the total below is 2
  // and not 3.
  f.events->eventPermission = MacPermission::denied;
  EXPECT_EQ(f.error(Tool::mac_calendar_upcoming),
            "Calendar access is off — start Evolution Data Server, the desktop’s calendar service, or add a calendar "
            "in the desktop’s online accounts.");
  // An undetermined permission triggers a request, and when that request is refused the tool gives
  // the same access-off text.
  f.events->eventPermission = MacPermission::notDetermined;
  f.events->grantOnRequest = false;
  EXPECT_EQ(f.error(Tool::mac_calendar_upcoming),
            "Calendar access is off — start Evolution Data Server, the desktop’s calendar service, or add a calendar "
            "in the desktop’s online accounts.");
  // Granted on request, access passes, but with no calendar shared the tool stops before querying,
  // so lastQuery stays empty.
  f.events->grantOnRequest = true;
  EXPECT_EQ(f.error(Tool::mac_calendar_upcoming),
            "No calendars are shared — choose them in Brivanta Settings (Ctrl+,) → Mac capabilities.");
  EXPECT_EQ(f.events->accessRequests, 2);
  EXPECT_FALSE(f.events->lastQuery);
}

// Fifty-three events are stored; the last starts one second past the default seven-day window and
// is not returned. The other fifty-two are in the window, including one that began yesterday and
// still overlaps it, so fifty come back with truncated set. The late-mail event lies beyond the
// fifty returned, so only the lunch address counts toward redactedCount.
TEST_F(CalendarTest, EventsAreRedactedCutAndLimitedToFifty) {
  f.preferences->setCalendar("cal-1", true);
  // Carries every optional field: all-day, a location, three attendees and empty notes, which are
  // omitted, since the expected object has no notes key.
  f.events->stored.push_back(MacEventRecord{"Work", "Started yesterday", now - 24h, now + 1h, true,
                                            std::string("Room 1"), 3, std::string("")});
  f.events->stored.push_back(event("Lunch with ana@example.org", now + 2h, now + 3h));
  // A title of 250 characters, over the 200 limit, comes back as 200 characters followed by an
  // ellipsis.
  f.events->stored.push_back(event(std::string(250, 'x'), now + 4h, now + 5h));
  // 200 characters, but each with a thousand combining marks.
  std::string heavy;
  // Each of the 200 characters is one letter plus a thousand two-byte combining marks, so the
  // title passes a character count but must still be cut by bytes.
  for (int i = 0; i < 200; ++i) {
    heavy += "a";
    for (int m = 0; m < 1000; ++m) heavy += "\xcc\x81";
  }
  f.events->stored.push_back(event(heavy, now + 5h, now + 6h));
  // Forty-seven events one minute apart bring the in-window count to fifty-one before the late one
  // below.
  for (int i = 0; i < 47; ++i)
    f.events->stored.push_back(event("e" + std::to_string(i), now + 6h + i * 1min, now + 7h));
  f.events->stored.push_back(event("late mail bob@example.org", now + 100h, now + 101h));
  // Starts one second after now plus seven days, just outside the default window.
  f.events->stored.push_back(event("after the window", now + 7 * 24h + 1s, now + 8 * 24h));

  const JSONValue result = f.run(Tool::mac_calendar_upcoming);
  // The store is queried only for the ids of shared calendars.
  EXPECT_EQ(*f.events->lastQuery, std::set<std::string>{"cal-1"});
  const auto& events = *result.member("events")->ifArray();
  ASSERT_EQ(events.size(), 50u);
  EXPECT_EQ(*result.member("truncated"), JSONValue(true));
  EXPECT_EQ(*result.member("days"), JSONValue(7));
  EXPECT_EQ(*result.member("redactedCount"), JSONValue(1)) << "the 51st event's address is not counted";
  EXPECT_EQ(events[0], JSONValue(JSONValue::Object{{"title", "Started yesterday"},
                                                   {"calendar", "Work"},
                                                   {"start", "2026-11-30T08:00:00Z"},
                                                   {"end", "2026-12-01T09:00:00Z"},
                                                   {"allDay", true},
                                                   {"attendeeCount", 3},
                                                   {"location", "Room 1"}}));
  EXPECT_EQ(*events[1].member("title"), JSONValue("Lunch with [REDACTED:email]"));
  EXPECT_EQ(*events[2].member("title"), JSONValue(std::string(200, 'x') + "…"));
  const std::string& cut = *events[3].member("title")->ifString();
  // The cut is bounded in bytes: at most 200 characters' worth plus the three bytes of the UTF-8
  // ellipsis.
  EXPECT_LE(cut.size(), 200u * MacInput::kMaxBytesPerCharacter + 3);
  EXPECT_TRUE(cut.ends_with("…"));
  // Fields with no value are left out of the object rather than written as null.
  EXPECT_EQ(events[1].member("location"), nullptr);
  EXPECT_EQ(events[1].member("notes"), nullptr);

  // Keeps the first fifty events pushed, all inside the window, so exactly fifty match and nothing
  // is cut.
  f.events->stored.resize(50);
  EXPECT_EQ(*f.run(Tool::mac_calendar_upcoming).member("truncated"), JSONValue(false));
}

// One row of a due-date table: the text, and the components it must give, or none when it must be
// refused with the grammar error.
struct DueCase {
  std::string text;
  std::optional<MacDueComponents> due;  // none: refused
};

// A row passes when its text yields exactly the expected components in the zone, or, when none is
// expected, when it throws MacCapabilityError with the one grammar message; any other exception
// fails the row.
void expectDue(const std::string& zone, const std::vector<DueCase>& cases) {
  for (const auto& c : cases) {
    try {
      EXPECT_EQ(MacInput::dueComponents(c.text, zone), *c.due) << c.text << " in " << zone;
    } catch (const MacCapabilityError& error) {
      EXPECT_FALSE(c.due) << c.text << " in " << zone;
      EXPECT_STREQ(error.what(), "Invalid input: due must be a date like 2026-12-01 or 2026-12-01T09:30.");
    } catch (const std::exception& error) {
      ADD_FAILURE() << c.text << ": " << error.what();
    }
  }
}

// Stands for the empty hour, minute, zone and offset of a date-only due.
constexpr auto kNoTime = std::nullopt;

// In Berlin a local time keeps its wall clock and takes the zone's offset on that date: 3600 in
// December, 7200 in July. Times with Z or an offset are converted. For example, 09:30+14:00 is
// 19:30Z on the 30th, so 20:30 in Berlin, and 23:30-01:00 on 31 December is 00:30Z, so 01:30 on 1
// January.
TEST(MacDueDate, TheGrammarAndItsCalendarChecks) {
  const std::string berlin = "Europe/Berlin";
  // Refused cases cover second 60, offsets past 14:00 or with minute 60, days a month lacks (2026
  // is no leap year), month 13, and years before 2000 or after 2100, checked after conversion:
  // 2000-01-01T00:30+14:00 is 11:30 on 1999-12-31 in Berlin. Local 02:30 on 2026-03-29 never
  // occurs. On 2026-10-25 it occurs twice, 00:30Z at +7200 and 01:30Z at +3600, and a bare 02:30
  // takes the first.
  expectDue(berlin, {
                        {"2026-12-01", MacDueComponents{2026, 12, 1, kNoTime, kNoTime, kNoTime, kNoTime}},
                        {"2026-12-01T09:30", MacDueComponents{2026, 12, 1, 9, 30, berlin, 3600}},
                        {"2026-07-01T09:30", MacDueComponents{2026, 7, 1, 9, 30, berlin, 7200}},
                        {"2026-12-01T09:30Z", MacDueComponents{2026, 12, 1, 10, 30, berlin, 3600}},
                        {"2026-12-01T09:30:59.123456+14:00", MacDueComponents{2026, 11, 30, 20, 30, berlin, 3600}},
                        {"2026-12-31T23:30-01:00", MacDueComponents{2027, 1, 1, 1, 30, berlin, 3600}},
                        {"2026-12-01T09:30:60", std::nullopt},
                        {"2026-12-01T09:30+15:00", std::nullopt},
                        {"2026-12-01T09:30+01:60", std::nullopt},
                        {"2026-02-30", std::nullopt},
                        {"2026-02-29T09:00Z", std::nullopt},
                        {"2026-13-01", std::nullopt},
                        {"1999-12-01", std::nullopt},
                        {"2101-01-01", std::nullopt},
                        // The years hold after the conversion to this computer's time too.
                        {"2000-01-01T00:30+14:00", std::nullopt},
                        {"2100-12-31T23:30-10:00", std::nullopt},
                        {"2000-01-01T00:30+01:00", MacDueComponents{2000, 1, 1, 0, 30, berlin, 3600}},
                        {"2026-12-01T24:00", std::nullopt},
                        {"2026-12-01T09:60", std::nullopt},
                        {"2026-03-29T02:30", std::nullopt},  // skipped by the change to summer time
                        // Given with an offset, the skipped hour is an instant like any other.
                        {"2026-03-29T02:30+01:00", MacDueComponents{2026, 3, 29, 3, 30, berlin, 7200}},
                        // The hour that comes twice: its first pass, unless the offset says otherwise.
                        {"2026-10-25T02:30", MacDueComponents{2026, 10, 25, 2, 30, berlin, 7200}},
                        {"2026-10-25T00:30Z", MacDueComponents{2026, 10, 25, 2, 30, berlin, 7200}},
                        {"2026-10-25T01:30Z", MacDueComponents{2026, 10, 25, 2, 30, berlin, 3600}},
                        {"2026-12-01t09:30", std::nullopt},
                        {"2026-12-01 09:30", std::nullopt},
                        {"2026-12-01Z", std::nullopt},
                        {"2026-12-01T09:30+0100", std::nullopt},
                        {"2026-12-01T09:30:00.1234567", std::nullopt},
                        {"２０２６-12-01", std::nullopt},  // full-width digits
                        {"٢٠٢٦-12-01", std::nullopt},
                        {"2026-12-01\n", std::nullopt},
                        {"", std::nullopt},
                    });
  // A date-only due prints as the bare date, and a timed one adds hours, minutes and zone; the
  // offset is left out here, as for New York's 03:30 below.
  EXPECT_EQ(dueText(MacDueComponents{2026, 12, 1, kNoTime, kNoTime, kNoTime, kNoTime}), "2026-12-01");
  EXPECT_EQ(dueText(MacDueComponents{2026, 12, 1, 9, 5, berlin, 3600}), "2026-12-01 09:05 Europe/Berlin");
}

// Both passes of New York's repeated hour keep their instant, and the text
// the user approves says which one it is; fixed offsets, as ICU and POSIX
// write them, are zones like any other.
TEST(MacDueDate, ARepeatedHourAndFixedOffsetsKeepTheirInstant) {
  const std::string york = "America/New_York";
  // On 2027-11-07 New York's 01:30 comes first at -4 hours (05:30Z) and again at -5 hours
  // (06:30Z). An unqualified 01:30 takes the first pass, and -05:00 picks the second; 02:30 on
  // 2027-03-14 is skipped and refused.
  expectDue(york, {
                      {"2027-11-07T05:30Z", MacDueComponents{2027, 11, 7, 1, 30, york, -4 * 3600}},
                      {"2027-11-07T06:30Z", MacDueComponents{2027, 11, 7, 1, 30, york, -5 * 3600}},
                      {"2027-11-07T01:30", MacDueComponents{2027, 11, 7, 1, 30, york, -4 * 3600}},
                      {"2027-11-07T01:30-05:00", MacDueComponents{2027, 11, 7, 1, 30, york, -5 * 3600}},
                      {"2027-11-07T03:30", MacDueComponents{2027, 11, 7, 3, 30, york, -5 * 3600}},
                      {"2027-03-14T02:30", std::nullopt},
                  });
  // The two passes of the repeated hour print their offsets with a U+2212 minus sign, so the
  // approval text tells them apart; 03:30 occurs once and prints without an offset.
  EXPECT_EQ(dueText(MacDueComponents{2027, 11, 7, 1, 30, york, -4 * 3600}),
            "2027-11-07 01:30 \u221204:00 America/New_York");
  EXPECT_EQ(dueText(MacDueComponents{2027, 11, 7, 1, 30, york, -5 * 3600}),
            "2027-11-07 01:30 \u221205:00 America/New_York");
  EXPECT_EQ(dueText(MacDueComponents{2027, 11, 7, 3, 30, york, -5 * 3600}), "2027-11-07 03:30 America/New_York");

  // A fixed-offset zone name is kept as given: 03:30Z plus 5:30 is 09:00, at an offset of 19800
  // seconds.
  expectDue("GMT+05:30", {{"2026-12-01T09:00", MacDueComponents{2026, 12, 1, 9, 0, "GMT+05:30", 19800}},
                          {"2026-12-01T03:30Z", MacDueComponents{2026, 12, 1, 9, 0, "GMT+05:30", 19800}}});
  // POSIX counts west of UTC: "UTC-3" is three hours east.
  expectDue("UTC-3", {{"2026-12-01T09:00Z", MacDueComponents{2026, 12, 1, 12, 0, "GMT+03:00", 10800}}});
  // In "<-03>3" the number counts west, giving GMT-03:00 and 06:00 for 09:00Z.
  expectDue("<-03>3", {{"2026-12-01T09:00Z", MacDueComponents{2026, 12, 1, 6, 0, "GMT-03:00", -10800}}});
  // An unknown zone must throw a MacCapabilityError that quotes the zone name; returning normally
  // fails the test.
  try {
    MacInput::dueComponents("2026-12-01T09:00", "Mars/Olympus");
    ADD_FAILURE() << "an unknown zone placed a due time";
  } catch (const MacCapabilityError& error) {
    EXPECT_NE(std::string(error.what()).find("“Mars/Olympus”"), std::string::npos) << error.what();
  }
}

// What the agent reads of a calendar is plain text; a reminder it writes
// holds nothing the user could not see in the approval.
TEST_F(CalendarTest, CalendarTextIsPlainAndReminderTextWithHiddenCharactersIsRefused) {
  f.preferences->setCalendar("cal-1", true);
  // Every text field mixes in control, direction and invisible characters. Reading drops them,
  // except the zero-width joiner in the title, and turns line breaks in one-line fields into
  // spaces.
  f.events->stored.push_back(MacEventRecord{"Wo\u202Erk\x1b", "Meet\x07ing \xF0\x9F\x91\xA9\u200D\xF0\x9F\x92\xBB",
                                            now + 1h, now + 2h, false, std::string("\u2066Room\u2069\n2\u200B"), 0,
                                            std::string("line 1\r\nline 2\x1b[31m\u2028three\tfour\xC2\x9B\u00AD")});
  const JSONValue result = f.run(Tool::mac_calendar_upcoming);
  const JSONValue& event = (*result.member("events")->ifArray())[0];
  EXPECT_EQ(*event.member("title"), JSONValue("Meeting \xF0\x9F\x91\xA9\u200D\xF0\x9F\x92\xBB")) << "ZWJ stays";
  EXPECT_EQ(*event.member("calendar"), JSONValue("Work"));
  EXPECT_EQ(*event.member("location"), JSONValue("Room 2"));
  // Notes keep line breaks but in one form: CR LF and U+2028 become \n and the tab becomes a
  // space. ESC, U+009B and the soft hyphen are dropped, leaving the "[31m" text that followed the
  // ESC.
  EXPECT_EQ(*event.member("notes"), JSONValue("line 1\nline 2[31m\nthree four"));

  // The default list name itself carries a direction override and a newline, so the list name the
  // tool returns shows how names read from the store are cleaned.
  f.events->defaultList = MacCalendarInfo{"l1", "In\u202Ebox\n"};
  // Reminder input is refused rather than cleaned. Each row names the first hidden character by
  // its code point, with one-line wording for title and list and \n-only wording for notes.
  const std::pair<ToolInput, std::string> refused[] = {
      {{{"title", "Call\x07 back"}},
       "Invalid input: title contains a control character (U+0007); send it again as plain text on one line."},
      {{{"title", "Pay \u202Eeunever"}},
       "Invalid input: title contains a text-direction control character (U+202E); send it again as plain text on "
       "one line."},
      {{{"title", "Call\nback"}},
       "Invalid input: title contains a line break (U+000A); send it again as plain text on one line."},
      {{{"title", "\u2067x\u2069"}},
       "Invalid input: title contains a text-direction control character (U+2067); send it again as plain text on "
       "one line."},
      {{{"title", "Call\u200Bback"}},
       "Invalid input: title contains an invisible format character (U+200B); send it again as plain text on one "
       "line."},
      {{{"title", "Call\xC2\x9B back"}},
       "Invalid input: title contains a control character (U+009B); send it again as plain text on one line."},
      {{{"title", std::string("Call\0back", 9)}}, "Invalid input: title contains a null byte."},
      {{{"title", "x"}, {"notes", "a\r\nb"}},
       "Invalid input: notes contains a line break (U+000D); send it again as plain text (line breaks as \\n only)."},
      {{{"title", "x"}, {"notes", "a\x1b[2Jb"}},
       "Invalid input: notes contains a control character (U+001B); send it again as plain text (line breaks as \\n "
       "only)."},
      {{{"title", "x"}, {"list", "Ho\u202Bme"}},
       "Invalid input: list contains a text-direction control character (U+202B); send it again as plain text on "
       "one line."},
  };
  for (const auto& [input, text] : refused) EXPECT_EQ(f.error(Tool::mac_create_reminder, input), text);
  // Refused input never reaches the approval prompt or the store.
  EXPECT_TRUE(f.events->saved.empty());
  EXPECT_TRUE(f.prompter->requests().empty());

  // The list comes back as "Inbox ", with the override dropped and the newline turned into a
  // space. The approval detail shows the same name and keeps the newline in the notes.
  EXPECT_EQ(*f.run(Tool::mac_create_reminder,
                   {{"title", "Pair \xF0\x9F\x91\xA9\u200D\xF0\x9F\x92\xBB"}, {"notes", "one\ntwo"}})
                 .member("list"),
            JSONValue("Inbox "));
  EXPECT_EQ(f.prompter->requests().back().action->detail,
            "Title: Pair \xF0\x9F\x91\xA9\u200D\xF0\x9F\x92\xBB\nList: Inbox \nDue: No due date\nNotes: one\ntwo");
}

TEST_F(CalendarTest, ARemindersListIsChosenApprovedAndSaved) {
  // Two lists differ only in letter case, so a case-blind match on either is ambiguous.
  f.events->lists = {{"l1", "Inbox"}, {"l2", "Work"}, {"l3", "work"}, {"l4", "Home"}};
  f.events->defaultList = MacCalendarInfo{"l1", "Inbox"};
  // A missing title, a due text over 40 characters (its length is checked before its grammar), and
  // list names matching no list or more than one are each refused with their own text.
  const std::pair<ToolInput, std::string> refused[] = {
      {{{"notes", "x"}}, "Invalid input: title is required."},
      {{{"title", "x"}, {"due", std::string(41, '1')}}, "Invalid input: due is longer than 40 characters."},
      {{{"title", "x"}, {"list", "Garden"}},
       "No reminder list is called “Garden”. Leave list out to use the default list."},
      {{{"title", "x"}, {"list", "WORK"}},
       "More than one reminder list is called “WORK”. Leave list out to use the default list."},
  };
  for (const auto& [input, text] : refused) EXPECT_EQ(f.error(Tool::mac_create_reminder, input), text);

  // "home" matches "Home" regardless of case. The result redacts the number in the title, but the
  // approval shows it as typed, and the store receives list id l4 and the due components read in
  // Berlin.
  EXPECT_EQ(f.run(Tool::mac_create_reminder,
                  {{"title", "Pay 123-45-6789"}, {"notes", "by card"}, {"due", "2026-12-01T09:30"}, {"list", "home"}}),
            JSONValue(JSONValue::Object{{"created", true},
                                        {"title", "Pay [REDACTED:ssn]"},
                                        {"list", "Home"},
                                        {"due", "2026-12-01 09:30 Europe/Berlin"}}));
  EXPECT_EQ(
      f.prompter->requests().back().action,
      (MacActionApproval{"Add this reminder?",
                         "Title: Pay 123-45-6789\nList: Home\nDue: 2026-12-01 09:30 Europe/Berlin\nNotes: by card"}));
  ASSERT_EQ(f.events->saved.size(), 1u);
  EXPECT_EQ(f.events->saved[0].second, "l4");
  EXPECT_EQ(f.events->saved[0].first.due, (MacDueComponents{2026, 12, 1, 9, 30, "Europe/Berlin", 3600}));

  // Without a list, the default list is used; a date-only due and no notes leave the approval with
  // no time and no Notes line.
  EXPECT_EQ(*f.run(Tool::mac_create_reminder, {{"title", "Later"}, {"due", "2026-12-02"}}).member("list"),
            JSONValue("Inbox"));
  EXPECT_EQ(f.prompter->requests().back().action->detail, "Title: Later\nList: Inbox\nDue: 2026-12-02");

  // With no default list and no list named, creation fails with the no-list text. Denying
  // permission while the default list is still missing changes the text, so permission is checked
  // first.
  f.events->defaultList.reset();
  EXPECT_EQ(f.error(Tool::mac_create_reminder, {{"title", "x"}}), "No reminder list is available on this Mac.");
  f.events->reminderPermission = MacPermission::denied;
  EXPECT_EQ(f.error(Tool::mac_create_reminder, {{"title", "x"}}),
            "Reminders access is off — start Evolution Data Server, the desktop’s calendar service, or add a task list "
            "in the desktop’s online accounts.");
}

}  // namespace
}  // namespace bv
