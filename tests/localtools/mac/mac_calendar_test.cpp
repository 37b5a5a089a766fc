// The calendar and reminder tools over an in-memory store, and the due grammar.

#include <gtest/gtest.h>

#include "localtools/mac/mac_input.h"
#include "localtools/mac/mac_reminder_input.h"
#include "mac_fixture.h"

namespace bv {
namespace {

using test::MacFixture;
using Tool = LocalToolName;
using namespace std::chrono_literals;

// Both capabilities are switched on up front, so each test starts past that gate and meets the
// permission and sharing checks.
struct CalendarTest : ::testing::Test {
  CalendarTest() {
    f.enable(MacCapability::calendar);
    f.enable(MacCapability::reminders);
  }
  MacEventRecord event(std::string title, Date start, Date end) {
    // Every event built here is in the "Work" calendar, is not all-day, and has no location,
    // attendees or notes.
    return MacEventRecord{"Work", std::move(title), start, end, false, std::nullopt, 0, std::nullopt};
  }
  MacFixture f;
  Date now = f.now->now();
};

TEST_F(CalendarTest, AccessAndSharedCalendarsComeBeforeAnyQuery) {
  // An out-of-range days value is rejected before access is requested, so no request is counted.
  EXPECT_EQ(f.error(Tool::mac_calendar_upcoming, {{"days", 15}}),
            "Invalid input: days must be a whole number from 1 to 14.");
  EXPECT_EQ(f.events->accessRequests, 0);
  // A denied permission fails without asking for access.
  f.events->eventPermission = MacPermission::denied;
  EXPECT_EQ(f.error(Tool::mac_calendar_upcoming),
            "Calendar access is off — start Evolution Data Server, the desktop’s calendar service, or add a calendar "
            "in the desktop’s online accounts.");
  // When access is not yet determined the tool asks, and a refused request gives the same
  // access-off message as a denial.
  f.events->eventPermission = MacPermission::notDetermined;
  f.events->grantOnRequest = false;
  EXPECT_EQ(f.error(Tool::mac_calendar_upcoming),
            "Calendar access is off — start Evolution Data Server, the desktop’s calendar service, or add a calendar "
            "in the desktop’s online accounts.");
  f.events->grantOnRequest = true;
  // With access granted but no calendar shared, the tool stops before querying the store.
  EXPECT_EQ(f.error(Tool::mac_calendar_upcoming),
            "No calendars are shared — choose them in Brivanta Settings (Ctrl+,) → Mac capabilities.");
  // Each of the two not-yet-determined runs asked once, and the denied run did not ask.
  EXPECT_EQ(f.events->accessRequests, 2);
  EXPECT_FALSE(f.events->lastQuery);
}

TEST_F(CalendarTest, EventsAreRedactedCutAndLimitedToFifty) {
  f.preferences->setCalendar("cal-1", true);
  // This event began a day before now and is still running, so it counts as upcoming. Its empty
  // notes string is left out of the output.
  f.events->stored.push_back(MacEventRecord{"Work", "Started yesterday", now - 24h, now + 1h, true,
                                            std::string("Room 1"), 3, std::string("")});
  f.events->stored.push_back(event("Lunch with ana@example.org", now + 2h, now + 3h));
  f.events->stored.push_back(event(std::string(250, 'x'), now + 4h, now + 5h));
  // 200 characters, but each with a thousand combining marks.
  std::string heavy;
  for (int i = 0; i < 200; ++i) {
    heavy += "a";
    // Each mark is two bytes, so the title is about 400 KB while having only 200 characters. This
    // makes the cut depend on a per-character byte bound rather than on the character count alone.
    for (int m = 0; m < 1000; ++m) heavy += "\xcc\x81";
  }
  f.events->stored.push_back(event(heavy, now + 5h, now + 6h));
  for (int i = 0; i < 47; ++i)
    f.events->stored.push_back(event("e" + std::to_string(i), now + 6h + i * 1min, now + 7h));
  // This event falls beyond the first fifty in start order, so its address is neither returned nor
  // counted.
  f.events->stored.push_back(event("late mail bob@example.org", now + 100h, now + 101h));
  // One second past seven days, the default window, so the query leaves it out.
  f.events->stored.push_back(event("after the window", now + 7 * 24h + 1s, now + 8 * 24h));

  const JSONValue result = f.run(Tool::mac_calendar_upcoming);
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
  // A 250-character title is cut to its first 200 characters plus an ellipsis.
  EXPECT_EQ(*events[2].member("title"), JSONValue(std::string(200, 'x') + "…"));
  const std::string& cut = *events[3].member("title")->ifString();
  // The bound is 200 characters times the per-character byte limit, plus three bytes for the UTF-8
  // ellipsis.
  EXPECT_LE(cut.size(), 200u * MacInput::kMaxBytesPerCharacter + 3);
  EXPECT_TRUE(cut.ends_with("…"));
  EXPECT_EQ(events[1].member("location"), nullptr);
  EXPECT_EQ(events[1].member("notes"), nullptr);

  // Keeping the first fifty stored events, all inside the window, fills the limit exactly without
  // setting truncated.
  f.events->stored.resize(50);
  EXPECT_EQ(*f.run(Tool::mac_calendar_upcoming).member("truncated"), JSONValue(false));
}

struct DueCase {
  std::string text;
  std::optional<MacDueComponents> due;  // none: refused
};

TEST(MacDueDate, TheGrammarAndItsCalendarChecks) {
  const std::string berlin = "Europe/Berlin";
  // A date alone has no time or zone. A time without an offset is read in the given zone, and an
  // offset or Z is converted into it: 09:30Z becomes 10:30 in winter Berlin, and 09:30+14:00
  // becomes 20:30 the day before. Seconds up to 59 and up to six fractional digits are accepted
  // and dropped. Offsets past 14:00, a minute of 60, impossible dates, years outside 2000 to 2100
  // after conversion, a skipped local time, a lowercase t, a space, a colonless offset, non-ASCII
  // digits and a trailing newline are refused.
  const DueCase cases[] = {
      {"2026-12-01", MacDueComponents{2026, 12, 1, std::nullopt, std::nullopt, std::nullopt}},
      {"2026-12-01T09:30", MacDueComponents{2026, 12, 1, 9, 30, berlin}},
      {"2026-12-01T09:30Z", MacDueComponents{2026, 12, 1, 10, 30, berlin}},
      {"2026-12-01T09:30:59.123456+14:00", MacDueComponents{2026, 11, 30, 20, 30, berlin}},
      {"2026-12-31T23:30-01:00", MacDueComponents{2027, 1, 1, 1, 30, berlin}},
      {"2026-12-01T09:30:60", std::nullopt},
      {"2026-12-01T09:30+15:00", std::nullopt},
      {"2026-12-01T09:30+01:60", std::nullopt},
      {"2026-02-30", std::nullopt},
      {"2026-13-01", std::nullopt},
      {"1999-12-01", std::nullopt},
      {"2101-01-01", std::nullopt},
      // The years hold after the conversion to this computer's time too.
      {"2000-01-01T00:30+14:00", std::nullopt},
      {"2100-12-31T23:30-10:00", std::nullopt},
      {"2000-01-01T00:30+01:00", MacDueComponents{2000, 1, 1, 0, 30, berlin}},
      {"2026-12-01T24:00", std::nullopt},
      {"2026-12-01T09:60", std::nullopt},
      {"2026-03-29T02:30", std::nullopt},  // skipped by the change to summer time
      {"2026-12-01t09:30", std::nullopt},
      {"2026-12-01 09:30", std::nullopt},
      {"2026-12-01Z", std::nullopt},
      {"2026-12-01T09:30+0100", std::nullopt},
      {"2026-12-01T09:30:00.1234567", std::nullopt},
      {"２０２６-12-01", std::nullopt},  // full-width digits
      {"٢٠٢٦-12-01", std::nullopt},
      {"2026-12-01\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    try {
      // Every refusal must be a MacCapabilityError carrying the one fixed grammar message. Any
      // other exception type fails the case.
      EXPECT_EQ(MacInput::dueComponents(c.text, berlin), *c.due) << c.text;
    } catch (const MacCapabilityError& error) {
      EXPECT_FALSE(c.due) << c.text;
      EXPECT_STREQ(error.what(), "Invalid input: due must be a date like 2026-12-01 or 2026-12-01T09:30.");
    } catch (const std::exception& error) {
      ADD_FAILURE() << c.text << ": " << error.what();
    }
  }
  // dueText prints a date alone, or the date, a zero-padded time and the zone name.
  EXPECT_EQ(dueText(MacDueComponents{2026, 12, 1, std::nullopt, std::nullopt, std::nullopt}), "2026-12-01");
  EXPECT_EQ(dueText(MacDueComponents{2026, 12, 1, 9, 5, berlin}), "2026-12-01 09:05 Europe/Berlin");
}

TEST_F(CalendarTest, ARemindersListIsChosenApprovedAndSaved) {
  f.events->lists = {{"l1", "Inbox"}, {"l2", "Work"}, {"l3", "work"}, {"l4", "Home"}};
  f.events->defaultList = MacCalendarInfo{"l1", "Inbox"};
  // Input checks come first. They refuse a missing title, a due longer than 40 characters, a list
  // name matching no list, and a name matching two lists case-insensitively, here "Work" and
  // "work".
  const std::pair<ToolInput, std::string> refused[] = {
      {{{"notes", "x"}}, "Invalid input: title is required."},
      {{{"title", "x"}, {"due", std::string(41, '1')}}, "Invalid input: due is longer than 40 characters."},
      {{{"title", "x"}, {"list", "Garden"}},
       "No reminder list is called “Garden”. Leave list out to use the default list."},
      {{{"title", "x"}, {"list", "WORK"}},
       "More than one reminder list is called “WORK”. Leave list out to use the default list."},
  };
  for (const auto& [input, text] : refused) EXPECT_EQ(f.error(Tool::mac_create_reminder, input), text);

  // The list is found without regard to case and reported under its stored name. The title is
  // redacted in the result, while the approval prompt shows the title and notes as given.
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
  // The reminder is saved under the chosen list's id, with the due parsed into the fixture's zone.
  EXPECT_EQ(f.events->saved[0].second, "l4");
  EXPECT_EQ(f.events->saved[0].first.due, (MacDueComponents{2026, 12, 1, 9, 30, "Europe/Berlin"}));

  // Without a list the default list is used, and with no notes the approval detail has no Notes
  // line.
  EXPECT_EQ(*f.run(Tool::mac_create_reminder, {{"title", "Later"}, {"due", "2026-12-02"}}).member("list"),
            JSONValue("Inbox"));
  EXPECT_EQ(f.prompter->requests().back().action->detail, "Title: Later\nList: Inbox\nDue: 2026-12-02");

  f.events->defaultList.reset();
  // With no default list the tool fails even though named lists exist. A denied reminders
  // permission then gives its own access-off message.
  EXPECT_EQ(f.error(Tool::mac_create_reminder, {{"title", "x"}}), "No reminder list is available on this Mac.");
  f.events->reminderPermission = MacPermission::denied;
  EXPECT_EQ(f.error(Tool::mac_create_reminder, {{"title", "x"}}),
            "Reminders access is off — start Evolution Data Server, the desktop’s calendar service, or add a task list "
            "in the desktop’s online accounts.");
}

}  // namespace
}  // namespace bv
