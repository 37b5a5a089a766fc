// The calendar store against Evolution Data Server started by the test.

#include "platform/linux/eds/eds_mac_store.h"

#include <gtest/gtest.h>
#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "localtools/desktop/mac_capability_error.h"
#include "platform/linux/eds/calendar_export_error.h"
#include "platform/linux/glib/glib_ptr.h"
#include "support/eds/eds_peer.h"
#include "support/eds/eds_setup.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/platform_modules.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

using test::EdsSetup;

// Builds one VEVENT with CRLF line ends. extra is inserted just before END:VEVENT, so each of its
// lines must end in CRLF itself.
std::string event(const std::string& uid, const std::string& summary, const std::string& start, const std::string& end,
                  const std::string& extra = "") {
  return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nSUMMARY:" + summary + "\r\nDTSTART:" + start + "\r\nDTEND:" + end +
         "\r\n" + extra + "END:VEVENT\r\n";
}

// A UTC time on the given day of the test month; at(3, 15) is day 3 at 15:00, written as
// ...03T150000Z by a store in the UTC zone.
Date at(int day, int hour, int minute = 0) {
  return std::chrono::sys_days{std::chrono::year{2026} / 12 / day} + std::chrono::hours{hour} +
         std::chrono::minutes{minute};
}

TEST(EdsMacStore, CalendarsAreSortedAndEventsOfTheSharedOnesComeExpanded) {
  NEED_EDS();
  EdsSetup setup;
  // The names differ in case so the sort can be checked: a case-insensitive order gives birthdays,
  // Family, work, while byte order would put Family first.
  const std::string work = setup.addSource("work", E_SOURCE_EXTENSION_CALENDAR);
  const std::string family = setup.addSource("Family", E_SOURCE_EXTENSION_CALENDAR);
  const std::string birthdays = setup.addSource("birthdays", E_SOURCE_EXTENSION_CALENDAR);
  // Starts the day before the window and ends at 09:00 on day 1, after the window opens at 08:00,
  // so it overlaps and is listed.
  setup.addEvent(work, event("e1", "Began yesterday", "20261130T090000Z", "20261201T090000Z"));
  // Three daily occurrences at 10:00 on days 1, 2 and 3, each expanded into its own record, with
  // two attendees counted.
  setup.addEvent(work, event("e2", "Standup", "20261201T100000Z", "20261201T101500Z",
                             "RRULE:FREQ=DAILY;COUNT=3\r\nLOCATION:Room 4\r\n"
                             "ATTENDEE:mailto:a@example.org\r\nATTENDEE:mailto:b@example.org\r\n"
                             "DESCRIPTION:Daily\r\n"));
  // Day 15 lies after the window's end on day 8, so it is not listed.
  setup.addEvent(work, event("e3", "Too late", "20261215T100000Z", "20261215T110000Z"));
  setup.addEvent(family, event("f1", "Dinner", "20261201T180000Z", "20261201T200000Z"));
  // A date-only event, which the store reports as all-day.
  setup.addEvent(birthdays,
                 "BEGIN:VEVENT\r\nUID:b1\r\nSUMMARY:Ana\r\nDTSTART;VALUE=DATE:20261202\r\n"
                 "DTEND;VALUE=DATE:20261203\r\nEND:VEVENT\r\n");

  EdsMacStore store("UTC", test::builtPlatformModule(kEdsModuleFile));
  EXPECT_EQ(store.permission(MacEventEntity::event), MacPermission::granted);
  std::vector<std::string> titles;
  // The setup also holds calendars of its own, so only the three added here are compared.
  for (const auto& calendar : store.eventCalendars()) {
    if (calendar.id == work || calendar.id == family || calendar.id == birthdays) titles.push_back(calendar.title);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"birthdays", "Family", "work"}));

  // Family is not asked for, and the unknown id contributes nothing rather than failing the call.
  const auto records = store.events(at(1, 8), at(8, 8), {work, birthdays, "gone-calendar"});
  std::vector<std::string> seen;
  for (const auto& record : records) seen.push_back(record.title);
  // Ordered by start: e1 from day 0 at 09:00, Standup day 1 at 10:00, Ana day 2 at 00:00, then
  // Standup on days 2 and 3.
  EXPECT_EQ(seen, (std::vector<std::string>{"Began yesterday", "Standup", "Ana", "Standup", "Standup"}));
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0].start, at(1, 9) - std::chrono::hours{24});
  // The expected record carries the location, an attendee count of 2 and the description from e2.
  EXPECT_EQ(records[1], (MacEventRecord{"work", "Standup", at(1, 10), at(1, 10, 15), false, std::string("Room 4"), 2,
                                        std::string("Daily")}));
  EXPECT_EQ(records[3].start, at(2, 10));
  EXPECT_TRUE(records[2].allDay);
  // In the UTC zone the all-day event starts at midnight of its date.
  EXPECT_EQ(records[2].start, at(2, 0));
  EXPECT_EQ(records[0].location, std::nullopt);

  // Asking only for an unknown calendar gives an empty list, not an error.
  EXPECT_TRUE(store.events(at(1, 8), at(8, 8), {"gone-calendar"}).empty());
}

// A shared calendar whose account is gone or whose backend is missing must not
// hide the events of the others.
TEST(EdsMacStore, ASharedCalendarThatCannotOpenIsLeftOutAndNamed) {
  NEED_EDS();
  EdsSetup setup;
  const std::string team = setup.addSource("Team", E_SOURCE_EXTENSION_CALENDAR);
  // A source whose backend does not exist and which is set up not to open, standing in for an
  // account that is gone.
  const std::string broken = setup.addSource("Broken account", E_SOURCE_EXTENSION_CALENDAR, "no-such-backend",
                                             /*selected=*/true, /*opens=*/false);
  setup.addEvent(team, event("t1", "Planning", "20261201T100000Z", "20261201T110000Z"));
  // Captures the log before the store exists, so the message about the broken calendar is caught.
  test::CapturedLog log;
  EdsMacStore store("UTC", test::builtPlatformModule(kEdsModuleFile));
  // The broken calendar comes first, yet the team calendar's event is still returned.
  const auto records = store.events(at(1, 8), at(8, 8), {broken, team});
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].title, "Planning");
  // The log names the failing calendar by its title in curly quotes.
  EXPECT_NE(log.text().find("\u201CBroken account\u201D"), std::string::npos) << log.text();
}

TEST(EdsMacStore, RemindersGoIntoTheDefaultTaskListWithAnAlarmWhenTimed) {
  NEED_EDS();
  EdsSetup setup;
  // The zone handed to the store is Europe/Berlin rather than UTC, so due times are converted.
  EdsMacStore store("Europe/Berlin", test::builtPlatformModule(kEdsModuleFile));
  const auto list = store.defaultReminderList();
  ASSERT_TRUE(list);
  const auto lists = store.reminderLists();
  // The default list must also be one of the lists the store offers.
  EXPECT_NE(std::find(lists.begin(), lists.end(), *list), lists.end());

  // 09:30 at an offset of 3600 seconds is stored as 08:30 UTC, as checked below.
  store.saveReminder(
      {"Call Ana", std::string("about the trip"), MacDueComponents{2026, 12, 1, 9, 30, "Europe/Berlin", 3600}},
      list->id);
  // ICU names a fixed offset of the computer's clock so; libical does not know it.
  store.saveReminder({"Call Ravi", std::nullopt, MacDueComponents{2026, 12, 1, 9, 30, "GMT+05:30", 19800}}, list->id);
  // Only a date is given, so the due value is date-only and no alarm is added.
  store.saveReminder(
      {"Buy milk", std::nullopt, MacDueComponents{2026, 12, 2, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      list->id);
  std::string timed;
  std::string offset;
  std::string dated;
  // Reads the raw iCalendar text of each saved task and picks each one by its summary.
  for (const auto& object : setup.objects(list->id, E_CAL_CLIENT_SOURCE_TYPE_TASKS)) {
    if (object.find("Call Ana") != std::string::npos) timed = object;
    if (object.find("Call Ravi") != std::string::npos) offset = object;
    if (object.find("Buy milk") != std::string::npos) dated = object;
  }
  EXPECT_NE(timed.find("DUE:20261201T083000Z"), std::string::npos) << timed;
  EXPECT_NE(timed.find("DESCRIPTION:about the trip"), std::string::npos) << timed;
  EXPECT_NE(timed.find("BEGIN:VALARM"), std::string::npos) << timed;
  // find and rfind differ only if the UTC stamp appears twice, once as DUE and once in the alarm.
  EXPECT_NE(timed.find("20261201T083000Z"), timed.rfind("20261201T083000Z")) << "the alarm is at the due time";
  EXPECT_NE(offset.find("DUE:20261201T040000Z"), std::string::npos) << offset;
  EXPECT_NE(dated.find("DUE;VALUE=DATE:20261202"), std::string::npos) << dated;
  EXPECT_EQ(dated.find("VALARM"), std::string::npos) << dated;

  try {
    // An unknown list id is refused with a sentence for the user rather than saved anywhere.
    store.saveReminder({"x", std::nullopt, std::nullopt}, "no-such-list");
    ADD_FAILURE() << "saved into a missing list";
  } catch (const MacCapabilityError& error) {
    EXPECT_STREQ(error.what(), "That reminder list is no longer available.");
  }
}

// Added once: a second add with the same UID, also from a store opened
// afresh as after a restart, finds the event and creates none; both say
// which calendar holds it.
TEST(EdsMacStore, ARunDeadlineIsAHalfHourEventInTheDefaultCalendarAddedOnce) {
  NEED_EDS();
  EdsSetup setup;
  // ObjectPtr holds the reference that e_source_registry_ref_default_calendar returns.
  glib::ObjectPtr<ESource> calendar(e_source_registry_ref_default_calendar(setup.registry.get()));
  ASSERT_TRUE(calendar);
  const MacCalendarInfo personal{e_source_get_uid(calendar.get()), e_source_get_display_name(calendar.get())};
  const std::string uid = "run-deadline-test@com.brivanta.mac";
  {
    // The store lives only in this block, so the next store opens afresh as after a restart.
    EdsMacStore store("UTC", test::builtPlatformModule(kEdsModuleFile));
    EXPECT_EQ(store.calendarHolding(uid), std::nullopt);
    // The true in the result says the event was newly added.
    EXPECT_EQ(store.addRunDeadline(uid, "Weekly review due", at(3, 15), std::string("https://example.com/runs/1"),
                                   std::string("From Brivanta")),
              (DeadlineInCalendar{personal, true}));
    EXPECT_EQ(store.calendarHolding(uid), personal);
  }
  EdsMacStore restarted("UTC", test::builtPlatformModule(kEdsModuleFile));
  EXPECT_EQ(restarted.calendarHolding(uid), personal);
  EXPECT_EQ(restarted.calendarHolding("run-deadline-other@com.brivanta.mac"), std::nullopt);
  // The same UID from a new store finds the existing event: false, and nothing is created.
  EXPECT_EQ(restarted.addRunDeadline(uid, "Weekly review due", at(3, 15), std::nullopt, std::nullopt),
            (DeadlineInCalendar{personal, false}));
  std::string found;
  int count = 0;
  // Counts the events with this title, so a duplicate add would show as 2.
  for (const auto& object : setup.objects(e_source_get_uid(calendar.get()), E_CAL_CLIENT_SOURCE_TYPE_EVENTS)) {
    if (object.find("Weekly review due") != std::string::npos) {
      found = object;
      ++count;
    }
  }
  EXPECT_EQ(count, 1);
  EXPECT_NE(found.find("UID:" + uid), std::string::npos) << found;
  EXPECT_NE(found.find("DTSTART:20261203T150000Z"), std::string::npos) << found;
  // The event runs from 15:00 to 15:30 on day 3, half an hour.
  EXPECT_NE(found.find("DTEND:20261203T153000Z"), std::string::npos) << found;
  EXPECT_NE(found.find("URL:https://example.com/runs/1"), std::string::npos) << found;
}

// The deadline goes only to a calendar the user switched on (enabled and
// shown): the one the user chose, else the default when it is one; a
// choice that is no longer switched on is asked again.
TEST(EdsMacStore, ADeadlineGoesOnlyToACalendarTheUserSwitchedOn) {
  NEED_EDS();
  EdsSetup setup;
  const std::string home = setup.addSource("Home", E_SOURCE_EXTENSION_CALENDAR);
  const std::string work = setup.addSource("Work", E_SOURCE_EXTENSION_CALENDAR);
  // Added with the local backend but not selected, so the calendar is enabled yet hidden.
  const std::string hidden = setup.addSource("Hidden", E_SOURCE_EXTENSION_CALENDAR, "local", false);
  // The default calendar hidden in the calendar app.
  glib::ObjectPtr<ESource> fallback(e_source_registry_ref_default_calendar(setup.registry.get()));
  ASSERT_TRUE(fallback);
  const std::string personal = e_source_get_uid(fallback.get());
  // Hiding the default calendar leaves Home and Work switched on with no default.
  setup.setSelected(personal, false);

  EdsMacStore store("UTC", test::builtPlatformModule(kEdsModuleFile));
  const DeadlineCalendars calendars = store.deadlineCalendars();
  std::vector<std::string> ids;
  for (const auto& calendar : calendars.switchedOn) ids.push_back(calendar.id);
  EXPECT_NE(std::find(ids.begin(), ids.end(), home), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), work), ids.end());
  EXPECT_EQ(std::find(ids.begin(), ids.end(), hidden), ids.end());
  const auto& off = calendars.switchedOff;
  // Hidden calendars are listed as switched off, which tells them apart from deleted ones.
  EXPECT_NE(std::find(off.begin(), off.end(), hidden), off.end()) << "a hidden calendar is switched off, not gone";
  EXPECT_EQ(std::find(ids.begin(), ids.end(), personal), ids.end());
  // A hidden default does not count as a default.
  EXPECT_EQ(calendars.defaultID, std::nullopt);

  const std::string uid = "run-deadline-choice@com.brivanta.mac";
  try {
    // Two calendars are switched on and there is no default, so the user must choose.
    store.addRunDeadline(uid, "Q4 review deadline", at(3, 15), std::nullopt, std::nullopt);
    ADD_FAILURE() << "added without a calendar the user chose";
  } catch (const CalendarExportError& error) {
    EXPECT_EQ(error.kind(), CalendarExportError::Case::chooseCalendar);
  }
  // A hidden calendar is never taken, even when chosen; one the service no
  // longer has is said to be gone for good.
  for (const auto& [chosen, kind] :
       {std::pair{hidden, CalendarExportError::Case::chosenCalendarGone},
        std::pair{std::string("deleted-calendar"), CalendarExportError::Case::chosenCalendarDeleted}}) {
    try {
      store.addRunDeadline(uid, "Q4 review deadline", at(3, 15), std::nullopt, std::nullopt, chosen);
      ADD_FAILURE() << "added to " << chosen;
    } catch (const CalendarExportError& error) {
      EXPECT_EQ(error.kind(), kind) << chosen;
    }
  }
  // An explicit choice of a switched-on calendar is used; true means newly added.
  EXPECT_EQ(store.addRunDeadline(uid, "Q4 review deadline", at(3, 15), std::nullopt, std::nullopt, work),
            (DeadlineInCalendar{{work, "Work"}, true}));
  // True when the calendar holds an event with this UID.
  const auto holds = [&](const std::string& calendar) {
    const auto objects = setup.objects(calendar, E_CAL_CLIENT_SOURCE_TYPE_EVENTS);
    return std::any_of(objects.begin(), objects.end(),
                       [&](const std::string& object) { return object.find("UID:" + uid) != std::string::npos; });
  };
  EXPECT_TRUE(holds(work));
  EXPECT_FALSE(holds(home));
  EXPECT_FALSE(holds(personal));

  // Shown again, the default calendar is where deadlines go, unless the
  // user chose another. The store hears of the change on its own time.
  setup.setSelected(personal, true);
  // The store learns of the change asynchronously, so this polls within kEdsPatience.
  ASSERT_TRUE(test::eventually([&] { return store.deadlineCalendars().defaultID == personal; }, test::kEdsPatience));
  // A chosen calendar wins over the default now shown again.
  EXPECT_EQ(store
                .addRunDeadline("run-deadline-chosen@com.brivanta.mac", "Q1 review deadline", at(4, 15), std::nullopt,
                                std::nullopt, home)
                .calendar.id,
            home);
  // Without a choice the default calendar is used.
  EXPECT_EQ(store
                .addRunDeadline("run-deadline-default@com.brivanta.mac", "Q1 review deadline", at(4, 15), std::nullopt,
                                std::nullopt)
                .calendar.id,
            personal);
}

// The complaints of the service's libraries and of GLib (criticals and
// warnings), which the store must never cause; for the life of the object.
class LibraryComplaints {
 public:
  // Installs a handler for criticals and warnings in each listed domain, keeping its id for
  // removal.
  LibraryComplaints() {
    for (const char* domain : {"e-data-server", "libecal", "GLib", "GLib-GObject", "GLib-GIO"}) {
      handlers_.emplace_back(
          domain, g_log_set_handler(domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
                                    &LibraryComplaints::heard, this));
    }
  }
  ~LibraryComplaints() {
    // Removes each handler, since it points at this object.
    for (const auto& [domain, id] : handlers_) g_log_remove_handler(domain, id);
  }
  // Copies would share handler registrations that point at the original.
  LibraryComplaints(const LibraryComplaints&) = delete;
  LibraryComplaints& operator=(const LibraryComplaints&) = delete;

  std::string text() {
    const std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  // GLib may log from other threads, so the text is appended under the mutex. The message is then
  // forwarded to the default handler, so it still appears in the output.
  static void heard(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer self) {
    auto* complaints = static_cast<LibraryComplaints*>(self);
    {
      const std::lock_guard lock(complaints->mutex_);
      complaints->text_ += std::string(domain ? domain : "") + ": " + (message ? message : "") + "\n";
    }
    g_log_default_handler(domain, level, message, nullptr);
  }

  std::vector<std::pair<const char*, guint>> handlers_;
  std::mutex mutex_;
  std::string text_;
};

// The service stopped in the middle of a session, and a start without it:
// adding and listing the calendars for deadlines say one sentence that says
// what to do (never that access was denied), the service's own error only
// in the log, and none of the library's complaints.
TEST(EdsMacStore, AStoppedServiceIsSaidInTheUsersWords) {
  NEED_EDS();
  // Installed before the store is made, so complaints during start-up are caught too.
  LibraryComplaints complaints;
  test::CapturedLog log;
  const std::string stopped = CalendarExportError(CalendarExportError::Case::accessDenied).what();
  EXPECT_EQ(stopped.find("denied"), std::string::npos) << stopped;
  EXPECT_NE(stopped.find("Evolution Data Server"), std::string::npos) << stopped;
  // Runs the call and returns its exception text. A call that does not throw is a failure and
  // gives an empty string.
  const auto says = [&](const std::function<void()>& call) {
    try {
      call();
      ADD_FAILURE() << "done without the service";
      return std::string();
    } catch (const std::exception& error) {
      return std::string(error.what());
    }
  };
  const auto addSays = [&](EdsMacStore& store) {
    return says([&] {
      store.addRunDeadline("run-deadline-stopped@com.brivanta.mac", "Q4 review deadline", at(3, 15), std::nullopt,
                           std::nullopt);
    });
  };
  EdsMacStore store("UTC", test::builtPlatformModule(kEdsModuleFile));
  // With the service running, access is granted and nothing is held yet.
  EXPECT_EQ(store.permission(MacEventEntity::event), MacPermission::granted);
  EXPECT_EQ(store.calendarHolding("run-deadline-stopped@com.brivanta.mac"), std::nullopt);

  peer->stopServices();
  // After the services stop mid-session, both calls throw the same sentence, and permission turns
  // to denied.
  EXPECT_EQ(says([&] { store.deadlineCalendars(); }), stopped);
  EXPECT_EQ(addSays(store), stopped);
  EXPECT_EQ(store.permission(MacEventEntity::event), MacPermission::denied);

  // A store started after the stop reports denied from the start.
  EdsMacStore fresh("UTC", test::builtPlatformModule(kEdsModuleFile));
  EXPECT_EQ(fresh.permission(MacEventEntity::event), MacPermission::denied);
  EXPECT_EQ(addSays(fresh), stopped);
  EXPECT_EQ(says([&] { fresh.deadlineCalendars(); }), stopped);
  // These two answer empty instead of throwing.
  EXPECT_EQ(fresh.defaultReminderList(), std::nullopt);
  EXPECT_TRUE(fresh.eventCalendars().empty());
  // None of the calls may have caused a library critical or warning.
  EXPECT_EQ(complaints.text(), "");
}

// Without its module the store needs no calendar service to say what is
// wrong, on every call, and the log says it once.
TEST(EdsMacStore, WithoutItsModuleEveryCallSaysCalendarSupportIsNotInstalled) {
  test::TempDir empty;
  // An empty temporary directory, so the module file path does not exist.
  const auto missing = empty.path() / kEdsModuleFile;
  test::CapturedLog log;
  // Constructing with a missing module does not throw; every one of the eight calls below does.
  EdsMacStore store("UTC", missing);
  const std::vector<std::function<void()>> calls = {
      [&] { store.permission(MacEventEntity::event); },
      [&] { store.eventCalendars(); },
      [&] { store.events(at(1, 8), at(8, 8), {"work"}); },
      [&] { store.reminderLists(); },
      [&] { store.defaultReminderList(); },
      [&] {
        store.saveReminder(MacReminderDraft{"Call back", std::nullopt, std::nullopt}, "list");
      },
      [&] { store.addRunDeadline("uid", "Q4 review", at(18, 17), std::nullopt, std::nullopt); },
      [&] { store.calendarHolding("uid"); },
  };
  for (std::size_t i = 0; i < calls.size(); ++i) {
    try {
      calls[i]();
      // The index names the call that failed to throw.
      ADD_FAILURE() << "call " << i << " did not throw";
    } catch (const MacCapabilityError& error) {
      const std::string text = error.what();
      EXPECT_EQ(error.kind(), MacCapabilityError::Case::failed);
      EXPECT_TRUE(text.starts_with("Calendar support isn't installed: " + missing.string())) << text;
      // The message also names the package that provides the library.
      EXPECT_NE(text.find("libecal-2.0-2"), std::string::npos) << text;
    }
  }
  const auto messages = log.messages(log::domain::platform);
  // Eight failing calls, yet the platform log holds exactly one message.
  ASSERT_EQ(messages.size(), 1u) << log.text();
  EXPECT_NE(messages[0].find(missing.string()), std::string::npos) << messages[0];
}

}  // namespace
}  // namespace bv
